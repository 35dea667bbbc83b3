#!/usr/bin/env bash
# The API reference's check (scripts/docs) finds what Doxygen alone lets
# through. A copy of the repository gets gaps planted in it: a header without
# a \file comment (its documented free function and namespace go missing from
# the reference without a warning), an undocumented free function in a
# documented header, an example, a page in docs/ and sections of the README,
# the guide and that page that the front page does not link, and relative
# links that lead nowhere (a missing file, a missing heading, out of the
# repository, an anchor in a file that is not a page) beside links in code
# that are not links. The check must fail and name exactly those.
#   tests/docs/reference_check.sh REPOSITORY
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The repository's files (what git tracks or would add), so that build
# folders, wherever they are, stay behind; without git, all but build*/.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
        xargs -0 cp --parents -t "$work")
else
    for entry in "$source"/*; do
        case $(basename "$entry") in
            build*) ;;
            *) cp -r "$entry" "$work/" ;;
        esac
    done
fi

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
cat >>"$work/README.md" <<'PAGE'

## Planted section

A [missing page](docs/gone.md), a [missing heading](docs/guide.md#no-such-heading)
and a [heading that is there](docs/guide.md#the-log).
PAGE
cat >>"$work/docs/guide.md" <<'PAGE'

## Planted guide section

Links [out of the repository](../../outside), [into a source file](../tests/outside/main.cpp#main),
`[in code](missing.md)` and

```md
[in a fence](missing.md)
```
PAGE
cat >"$work/docs/planted.md" <<'PAGE'
# Planted page

Back to [the README](../README.md#planted-section).

## Its section

Text.
PAGE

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
  section \\ref readme-planted-section (README.md)
  section \\ref guide-planted-guide-section (docs/guide.md)
  page docs/planted.md (\\ref planted)
  section \\ref planted-its-section (docs/planted.md)
  README.md: docs/gone.md (no such file or folder)
  README.md: docs/guide.md#no-such-heading (no heading there has that anchor)
  docs/guide.md: ../../outside (leads out of the repository)
  docs/guide.md: ../tests/outside/main.cpp#main (an anchor in a file that is not one of the pages)"
reported=$(grep '^  ' "$work/log" || true)
if [ "$reported" != "$expected" ]; then
    cat "$work/log"
    echo "FAIL: the check reported other gaps than the planted ones; expected:" >&2
    echo "$expected" >&2
    exit 1
fi
grep -q "menu.h:.*plantedUndocumented.*is not documented" "$work/log" || { cat "$work/log"; echo "FAIL: no Doxygen warning for the undocumented function" >&2; exit 1; }
echo "the check names each planted gap and nothing else"
