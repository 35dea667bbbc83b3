#!/usr/bin/env bash
# The API reference's check (scripts/docs) finds what Doxygen alone lets
# through. A copy of what the reference is built from gets gaps planted in
# it: a header without a \file comment (its documented free function and
# namespace go missing from the reference without a warning), an
# undocumented free function in a documented header, an example and a README
# section the front page does not link. The check must fail and name exactly
# those.   tests/docs/reference_check.sh REPOSITORY
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source/scripts" "$source/docs" "$source/include" "$source/examples" "$source/README.md" "$work/"
mkdir -p "$work/tests" && cp -r "$source/tests/outside" "$work/tests/"

cat >"$work/include/brasslark/planted.h" <<'HEADER'
// A header with no \file comment.
#pragma once

/// Documented, but in a header the reference has no page for.
void plantedFree(int value);

namespace Planted {
/// Documented too, in a namespace without a description.
int plantedInNamespace();
}
HEADER
printf '\nvoid plantedUndocumented(int value);\n' >>"$work/include/brasslark/menu.h"
printf 'int main() { return 0; }\n' >"$work/examples/planted.cpp"
printf '\n## Planted section\n\nText.\n' >>"$work/README.md"

status=0
"$work/scripts/docs" "$work/out" >"$work/log" 2>&1 || status=$?
if [ $status -eq 0 ]; then
    cat "$work/log"
    echo "FAIL: the check passed with the planted gaps" >&2
    exit 1
fi
expected="  function plantedUndocumented (menu.h)
  header planted.h (planted.h)
  function plantedFree (planted.h)
  namespace Planted (planted.h)
  function Planted::plantedInNamespace (planted.h)
  example examples/planted.cpp (\\example and \\ref planted.cpp)
  README section \\ref readme-planted-section"
reported=$(grep '^  ' "$work/log" || true)
if [ "$reported" != "$expected" ]; then
    cat "$work/log"
    echo "FAIL: the check reported other gaps than the planted ones; expected:" >&2
    echo "$expected" >&2
    exit 1
fi
grep -q "menu.h:.*plantedUndocumented.*is not documented" "$work/log" || { cat "$work/log"; echo "FAIL: no Doxygen warning for the undocumented function" >&2; exit 1; }
echo "the check names each planted gap and nothing else"
