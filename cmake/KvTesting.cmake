# Test helpers shared by every library of the project.
#
# kv_add_gtests(DIR <dir> LIBS <libs...> [LABELS <labels...>])
#   Every <dir>/*_test.cpp becomes one GoogleTest executable and one CTest test.
#   Files named *_netns_test.cpp run inside a private network namespace made by
#   tests/netns/run-in-netns.sh (label "netns"); everything they send stays there.
if(KVGUI_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

set(KV_NETNS_RUNNER ${PROJECT_SOURCE_DIR}/tests/netns/run-in-netns.sh)
# Tests named *_mountns_test meet a full disk on the small tmpfs that this runner mounts in a
# private mount namespace (label "mountns"); where nothing can be mounted they skip.
set(KV_MOUNTNS_RUNNER ${PROJECT_SOURCE_DIR}/tests/mountns/run-in-small-tmpfs.sh)

function(kv_add_gtests)
  if(NOT KVGUI_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS;SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(name MATCHES "_netns_test$")
      add_test(NAME ${name} COMMAND ${KV_NETNS_RUNNER} $<TARGET_FILE:${name}>)
      set_tests_properties(${name} PROPERTIES LABELS "netns;${ARG_LABELS}" SKIP_RETURN_CODE 77 TIMEOUT 300)
    else()
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
    endif()
  endforeach()
endfunction()
