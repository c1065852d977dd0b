# Runs lupdate over the pages into a copy of the translation source and fails when that finds
# a text the source does not have, keeps one the pages no longer have, or leaves one unfinished.
# SOURCE_DIR: the folder that PAGES_DIR (every *.qml and *.js below it) and TS are relative to.
foreach(arg LUPDATE LRELEASE SOURCE_DIR PAGES_DIR TS WORK_DIR)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "CheckTranslations.cmake needs -D${arg}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB_RECURSE pages RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/${PAGES_DIR}/*.qml ${SOURCE_DIR}/${PAGES_DIR}/*.js)
foreach(file IN LISTS pages TS)
  configure_file(${SOURCE_DIR}/${file} ${WORK_DIR}/${file} COPYONLY)
endforeach()

execute_process(COMMAND ${LUPDATE} -locations absolute ${pages} -ts ${TS}
  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE update ERROR_VARIABLE update RESULT_VARIABLE failed)
message("${update}")
if(failed)
  message(FATAL_ERROR "lupdate failed")
endif()
if(NOT update MATCHES "Found [0-9]+ source text\\(s\\) \\(0 new and [0-9]+ already existing\\)")
  message(FATAL_ERROR "the pages have texts that ${TS} does not have")
endif()
if(update MATCHES "obsolete")
  message(FATAL_ERROR "${TS} keeps texts that the pages no longer have")
endif()

execute_process(COMMAND ${LRELEASE} ${TS} -qm check.qm
  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE release ERROR_VARIABLE release RESULT_VARIABLE failed)
message("${release}")
if(failed OR NOT release MATCHES "\\(([0-9]+) finished and 0 unfinished\\)")
  message(FATAL_ERROR "${TS} has unfinished translations")
endif()

# Line numbers may have moved; the source in the tree must say where each text is.
file(READ ${SOURCE_DIR}/${TS} original)
file(READ ${WORK_DIR}/${TS} updated)
if(NOT original STREQUAL updated)
  list(JOIN pages " " page_list)
  message(FATAL_ERROR "${TS} is out of date: run lupdate -locations absolute ${page_list} -ts ${TS}"
                      " in ${SOURCE_DIR}")
endif()
