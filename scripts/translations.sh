#!/usr/bin/env bash
# The program's translations (translations/orvane_*.ts).
#
#   scripts/translations.sh --update   lupdate over the sources into both files;
#                                      then translate the new entries (Qt
#                                      Linguist, or by hand) and commit
#   scripts/translations.sh --check    fail, listing the texts, when --update
#                                      would change a file or an entry is
#                                      unfinished or empty (ctest: translations)
#
# LUPDATE names the lupdate to use (default: Qt 5's).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lupdate=${LUPDATE:-}
if [[ -z $lupdate ]]; then
    for candidate in /usr/lib/qt5/bin/lupdate "$(command -v lupdate-qt5 || true)" "$(command -v lupdate || true)"; do
        if [[ -n $candidate && -x $candidate ]]; then
            lupdate=$candidate
            break
        fi
    done
fi
if [[ -z $lupdate || ! -x $lupdate ]]; then
    echo "translations.sh: lupdate not found (Debian package qttools5-dev-tools)" >&2
    exit 1
fi

languages=(zh_CN en)
sources=(app editors workspace)

# Runs lupdate over the sources into the given directory's orvane_*.ts.
run_lupdate() {
    local dir=$1 language
    for language in "${languages[@]}"; do
        (cd "$root" && "$lupdate" -silent -no-obsolete -locations none -no-ui-lines \
            -extensions cpp,h,ui -source-language en -target-language "$language" \
            "${sources[@]}" -ts "$dir/orvane_$language.ts") >&2
    done
}

# Prints the source texts of unfinished, empty or vanished entries of a file.
list_untranslated() {
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = context.findtext('name')
    for message in context.iter('message'):
        translation = message.find('translation')
        forms = translation.findall('numerusform') if translation is not None else []
        texts = [f.text or '' for f in forms] if forms else [translation.text or ''] if translation is not None else ['']
        kind = translation.get('type') if translation is not None else 'missing'
        if kind in ('unfinished', 'vanished', 'obsolete', 'missing') or any(not t for t in texts):
            print('  %s: %r (%s)' % (name, message.findtext('source'), kind or 'empty'))
PY
}

case ${1:-} in
--update)
    run_lupdate "$root/translations"
    ;;
--check)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for language in "${languages[@]}"; do
        cp "$root/translations/orvane_$language.ts" "$work/"
    done
    run_lupdate "$work"
    status=0
    for language in "${languages[@]}"; do
        file=translations/orvane_$language.ts
        if ! cmp -s "$root/$file" "$work/orvane_$language.ts"; then
            echo "$file is not up to date with the sources; run scripts/translations.sh --update:"
            diff -u "$root/$file" "$work/orvane_$language.ts" | grep -E '^[-+] *<source>' || true
            status=1
        fi
        untranslated=$(list_untranslated "$work/orvane_$language.ts")
        if [[ -n $untranslated ]]; then
            echo "$file has texts without a translation:"
            echo "$untranslated"
            status=1
        fi
    done
    if ((status == 0)); then
        echo "translations: both files are up to date and complete"
    fi
    exit $status
    ;;
*)
    echo "usage: scripts/translations.sh --update | --check" >&2
    exit 2
    ;;
esac
