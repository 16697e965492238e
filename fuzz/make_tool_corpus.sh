#!/usr/bin/env bash
# Makes the seed corpora of the tool's fuzz targets from its test fixtures:
# each file of a fixture folder as a translation of that folder's reference
# (en.ini, ref.ini or grouping.reference), behind an options byte, and the
# texts of the prose fixtures for the marks scanner. Run from the
# repository's root; the corpora are committed as made.
set -euo pipefail
fixtures=tests/tool/fixtures
rm -rf fuzz/corpus/check fuzz/corpus/merge fuzz/corpus/marks
mkdir -p fuzz/corpus/check fuzz/corpus/merge fuzz/corpus/marks
options=0
for dir in "$fixtures"/*/; do
  reference=
  for candidate in en.ini ref.ini grouping.reference; do
    [ -f "$dir$candidate" ] && reference=$dir$candidate
  done
  for file in "$dir"*.ini; do
    [ -f "$file" ] || continue
    name=$(basename "$dir")-$(basename "$file" .ini)
    # The options byte walks through the formats, code pages and dialects.
    byte=$(printf '\\%03o' $((options % 256)))
    options=$((options + 37))
    for target in check merge; do
      {
        printf "%b" "$byte"
        cat "$file"
        if [ -n "$reference" ]; then
          printf '\036\036'
          cat "$reference"
        fi
      } >"fuzz/corpus/$target/$name"
    done
  done
done
# The marks scanner reads UTF-16LE units: each value of the prose fixtures,
# against the English one of its key.
while IFS= read -r line; do
  key=${line%%=*}
  english=$(grep -m1 "^$key=" "$fixtures/prose/en.ini" | cut -d= -f2- || true)
  {
    printf '\007'
    printf '%s' "${line#*=}" | iconv -f UTF-8 -t UTF-16LE
    printf '\036\036'
    printf '%s' "$english" | iconv -f UTF-8 -t UTF-16LE
  } >"fuzz/corpus/marks/$(printf '%s' "$line" | cksum | cut -d' ' -f1)"
done < <(cat "$fixtures"/prose/{de,fr,ja,ru,faults}.ini | grep '=' | grep -v '^MAIN_')
