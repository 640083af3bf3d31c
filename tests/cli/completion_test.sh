#!/usr/bin/env bash
# folivane-convert's bash completion, sourced into this bash after bash-completion itself and
# called the way bash calls it on a Tab: options (the same as in --help), the fixed values of
# --tables and --ocr, --ocr-lang from the language data found, folders after -o, files after the
# options that take one, PDFs and folders elsewhere.
#   completion_test.sh COMPLETION_FILE FOLIVANE_CONVERT
set -u
completion=$1
convert=$2

bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -f $bash_completion ]]; then
    echo "no $bash_completion (Debian package bash-completion)" >&2
    exit 1
fi
# Nothing from the user's own completions, and only this file for folivane-convert.
export BASH_COMPLETION_USER_DIR=/nonexistent
# shellcheck source=/dev/null
. "$bash_completion"
# shellcheck source=/dev/null
. "$completion"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [[ $(complete -p folivane-convert 2>&1) != "complete -F _folivane_convert folivane-convert" ]]; then
    fail "the file does not register _folivane_convert for folivane-convert: $(complete -p folivane-convert 2>&1)"
fi

# Calls the completion for a command line with the cursor at its end, split into words as bash
# splits them (at blanks, and "=" as a word of its own), and leaves the candidates in COMPREPLY.
complete_line() {
    local line=$1 word
    local -a words=()
    read -ra words <<<"$line"
    COMP_WORDS=()
    for word in "${words[@]}"; do
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _folivane_convert folivane-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# expect LINE CANDIDATE...: the candidates for LINE are exactly these, in any order.
expect() {
    local line=$1
    shift
    complete_line "$line"
    local got want
    got=$(printf '%s\n' ${COMPREPLY[@]+"${COMPREPLY[@]}"} | LC_ALL=C sort)
    want=$(printf '%s\n' "$@" | LC_ALL=C sort)
    if [[ $got != "$want" ]]; then
        fail "'$line<Tab>' offers [$(echo $got)], expected [$(echo $want)]"
    fi
}

# The options of --help: the names that start its option lines (a dash within the indent of the
# option column; descriptions are indented further).
mapfile -t help_options < <("$convert" --help | sed -n '/^Options:/,/^$/p' |
    grep -E '^ {2,6}-' | grep -oE '^ *(-[A-Za-z0-9], )?--[a-z][-a-z]*' | grep -oE -- '-[-A-Za-z0-9]+')
if ((${#help_options[@]} < 10)); then
    fail "found only ${#help_options[@]} options in --help: ${help_options[*]}"
fi
expect "folivane-convert -" "${help_options[@]}"
expect "folivane-convert --ocr" --ocr --ocr-lang
expect "folivane-convert --tables " on off
expect "folivane-convert --tables o" on off
expect "folivane-convert --tables of" off
expect "folivane-convert --tables=" on off
expect "folivane-convert --ocr " auto off
expect "folivane-convert --ocr=a" auto
for option in --jobs -j --shard --timeout --max-memory --version; do
    expect "folivane-convert $option "
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# OCR languages: those whose data lies where Tesseract looks, osd excepted.
mkdir "$scratch/tessdata"
touch "$scratch/tessdata/"{abc,xyz,chi_sim,osd}.traineddata "$scratch/tessdata/notes.txt"
TESSDATA_PREFIX=$scratch/tessdata expect "folivane-convert --ocr-lang " abc chi_sim xyz
TESSDATA_PREFIX=$scratch/tessdata expect "folivane-convert --ocr-lang c" chi_sim
TESSDATA_PREFIX=$scratch/tessdata expect "folivane-convert --ocr-lang abc+x" abc+xyz
TESSDATA_PREFIX=$scratch/tessdata expect "folivane-convert --ocr-lang=abc+chi_sim+" \
    abc+chi_sim+abc abc+chi_sim+chi_sim abc+chi_sim+xyz
# Without TESSDATA_PREFIX, Debian's folder: English is installed with the package.
(
    unset TESSDATA_PREFIX
    complete_line "folivane-convert --ocr-lang "
    installed=$(printf '%s\n' /usr/share/tesseract-ocr/*/tessdata/*.traineddata |
        sed 's|.*/||; s|\.traineddata$||' | grep -vx osd | LC_ALL=C sort -u)
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    if [[ $got != "$installed" || $got != *eng* ]]; then
        fail "--ocr-lang offers [$(echo $got)], installed are [$(echo $installed)]"
    fi
) || failures=$((failures + 1))

# Paths, from a folder of PDFs, other files and folders.
mkdir -p "$scratch/files/sub/deeper" "$scratch/files/scans"
touch "$scratch/files/"{a.pdf,B.PDF,notes.txt,'with space.pdf',-x.pdf} "$scratch/files/sub/c.pdf"
cd "$scratch/files" || exit 1
expect "folivane-convert " a.pdf B.PDF 'with space.pdf' -x.pdf sub scans
expect "folivane-convert -r -o texts s" sub scans
expect "folivane-convert -r sub/" sub/c.pdf sub/deeper
expect "folivane-convert -o " sub scans
expect "folivane-convert --output-dir s" sub scans
expect "folivane-convert --output-dir=su" sub
expect "folivane-convert -osu" -osub/
expect "folivane-convert --files-from " a.pdf B.PDF notes.txt 'with space.pdf' -x.pdf sub scans -
expect "folivane-convert --report n" notes.txt
expect "folivane-convert --password-file n" notes.txt
# After "--" a word that starts with a dash is a file name, not an option.
expect "folivane-convert -- -" -x.pdf
expect "folivane-convert -o out -- " a.pdf B.PDF 'with space.pdf' -x.pdf sub scans

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "every completion as expected"
