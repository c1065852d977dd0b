#!/usr/bin/env bash
# Makes the fuzz target's seeds (seeds/) with lrelease: every source in seed-sources/ plainly and
# compressed (which adds the contexts table; contexts.ts has chains without their closing zero
# and an empty context), plurals.ts also for languages of other plural
# rules (lrelease writes a missing plural form as a null text), and the translations of the
# built-in pages, of the demonstration project and of the tests' fixtures as they are in the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(cd "$here/../.." && pwd)
lrelease=${LRELEASE:-/usr/lib/qt6/bin/lrelease}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$here/seeds" && mkdir -p "$here/seeds"
release() { # source, seed name, lrelease options
  "$lrelease" -silent "${@:3}" "$1" -qm "$here/seeds/$2.qm" 2>/dev/null
}
both() { # source, seed name, lrelease options
  release "$@"
  release "$1" "$2-compressed" -compress "${@:3}"
}
both "$here/seed-sources/plurals.ts" plurals_pl
for language in ar lt mt ru sl; do
  sed "s/language=\"pl_PL\"/language=\"$language\"/" "$here/seed-sources/plurals.ts" >"$work/plurals_$language.ts"
  both "$work/plurals_$language.ts" "plurals_$language"
done
both "$here/seed-sources/contexts.ts" contexts_pl
both "$here/seed-sources/idbased_de.ts" idbased_de -idbased
release "$app/kvgui_pl.ts" app_pl
release "$app/qml/lang/pl_PL.ts" demo_pl
release "$app/tests/fixtures/lang/pl_PL.ts" fixture_app_pl
release "$app/tests/fixtures/project/lang/pl_PL.ts" fixture_project_pl
release "$app/tests/fixtures/langpackage/de.ts" fixture_de
