#!/usr/bin/env bash
# Shell completion of tessarine-cli, driven as each shell drives it, against a
# real archive: bash calls the completion function with COMP_WORDS set; fish
# answers `complete -C`; zsh completes a line typed on a pseudo-terminal.
# fish and zsh are tried when installed.
#
#   completion_test.sh CLI COMPLETION_DIR   the scripts in the source tree
#   completion_test.sh CLI --installed      as installed, found by each shell's own loader
set -u
cli=$(readlink -f "$1")
source_dir=$2
installed=0
if [ "$source_dir" = --installed ]; then
  installed=1
else
  source_dir=$(readlink -f "$source_dir")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The tool by its own name, as a user types it.
mkdir bin
ln -s "$cli" bin/tessarine-cli
export PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
mkdir -p home config docs
printf 'secret\n' >pw
printf 'report\n' >docs/report.txt
printf 'letter\n' >'docs/letter one.txt'
printf 'top\n' >top.txt
tessarine-cli add a.kxa docs --keep-paths --password-file pw >/dev/null &&
  tessarine-cli add a.kxa top.txt --password-file pw >/dev/null || {
  echo "FAIL: could not make the archive"
  exit 1
}
printf 'lock\n' >lock
tessarine-cli add locked.kxa top.txt --scramble --lock-key-file lock --password-file pw >/dev/null || exit 1

failures=0
# expect WHAT EXPECTED ACTUAL: both newline-separated lists, compared sorted.
expect() {
  local want got
  want=$(printf '%s\n' "$2" | sed '/^$/d' | sort)
  got=$(printf '%s\n' "$3" | sed '/^$/d' | sort -u)
  if [ "$want" != "$got" ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "$1" "$(echo $want)" "$(echo $got)"
  fi
}
members_all=$'/DOCS/REPORT.TXT\n/DOCS/LETTER ONE.TXT\nTOP.TXT'

# ---- bash ----
if [ $installed = 1 ]; then
  # bash-completion loads the script by the command's name on first use.
  . /usr/share/bash-completion/bash_completion
  __load_completion tessarine-cli || echo "FAIL: bash-completion did not find the script"
else
  . "$source_dir/tessarine-cli.bash"
fi
bash_complete() {
  read -r -a COMP_WORDS <<<"$1"
  # A line ending in a blank completes a new, empty word.
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tessarine_cli 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}
expect "bash: commands" $'list\nadd\nextract\ntest\ndelete' "$(bash_complete 'tessarine-cli ')"
expect "bash: extract's options" \
  $'--help\n--password-file\n--lock-key-file\n--output\n--paths\n--overwrite\n--stdout\n--jobs' \
  "$(bash_complete 'tessarine-cli extract --')"
expect "bash: ciphers" $'diamond2\nblowfish\ncast128\ndes' "$(bash_complete 'tessarine-cli add a.kxa --cipher ')"
COMP_WORDS=(tessarine-cli add a.kxa --hash = r) COMP_CWORD=5 COMPREPLY=()
_tessarine_cli 2>/dev/null
expect "bash: a digest after =" ripemd160 "${COMPREPLY[*]}"
expect "bash: archives" $'a.kxa\nlocked.kxa\nbin\ndocs\nhome\nconfig' "$(bash_complete 'tessarine-cli list ')"
expect "bash: members" "$members_all" "$(bash_complete 'tessarine-cli extract a.kxa ')"
expect "bash: members after an option's value" "$members_all" "$(bash_complete 'tessarine-cli extract -o x a.kxa ')"
expect "bash: members in any letter case" $'/DOCS/REPORT.TXT\n/DOCS/LETTER ONE.TXT' \
  "$(bash_complete 'tessarine-cli delete a.kxa /docs/')"
expect "bash: files to add" top.txt "$(bash_complete 'tessarine-cli add a.kxa to')"
expect "bash: no members of scrambled names" "" "$(bash_complete 'tessarine-cli test locked.kxa ')"
# What is offered names the member for the tool.
expect "bash: an offered name extracts" letter \
  "$(tessarine-cli extract --stdout a.kxa "$(bash_complete 'tessarine-cli extract a.kxa /docs/l')" --password-file pw)"

# ---- fish ----
if command -v fish >/dev/null; then
  fish_complete() {
    if [ $installed = 1 ]; then
      fish -c "complete -C'$1'" | cut -f1
    else
      fish -c "source '$source_dir/tessarine-cli.fish'; complete -C'$1'" | cut -f1
    fi
  }
  expect "fish: commands" $'list\nadd\nextract\ntest\ndelete' "$(fish_complete 'tessarine-cli ')"
  expect "fish: digests" $'md5\nsha1\nripemd160' "$(fish_complete 'tessarine-cli add a.kxa --hash ')"
  expect "fish: members" "$members_all" "$(fish_complete 'tessarine-cli extract --stdout a.kxa ')"
  expect "fish: members in any letter case" TOP.TXT "$(fish_complete 'tessarine-cli test a.kxa to')"
  expect "fish: test's options" $'--help\n--password-file\n--lock-key-file\n--json\n--jobs' \
    "$(fish_complete 'tessarine-cli test a.kxa --')"
else
  echo "fish is not installed: its completion was not tried"
fi

# ---- zsh ----
if command -v zsh >/dev/null && zsh -c 'zmodload zsh/zpty' 2>/dev/null; then
  fpath_dir=
  [ $installed = 1 ] || fpath_dir=$source_dir
  # A pseudo-terminal can lose the keys typed while zsh is still busy; an
  # empty answer is asked for again, up to three times.
  zsh_complete() {
    local got attempt
    for attempt in 1 2 3; do
      got=$(zsh_complete_once "$1")
      [ -n "$got" ] && break
    done
    printf '%s\n' "$got"
  }
  zsh_complete_once() {
    # Every candidate handed to compadd is printed with a marker. Each step
    # waits for the output of a command (not its echo) that says the shell
    # is ready: zsh drops what is typed ahead of its first prompt.
    ZSH_LINE=$1 FPATH_DIR=$fpath_dir zsh -f -c '
      zmodload zsh/zpty
      zpty z zsh -f -i
      zpty -w z "PS1= PS2=; fpath=($FPATH_DIR \$fpath); autoload -Uz compinit; compinit -u -D"
      zpty -w z "compadd() { local -a h; builtin compadd -O h \"\$@\"; print -rl -- \"\${(@)h/#/<\${:-C}>}\"; builtin compadd \"\$@\" }"
      zpty -w z "print READY\$((6*7))"
      zpty -r z all "*READY42*"
      zpty -n -w z "$ZSH_LINE"$'"'"'\t'"'"'
      zpty -w z $'"'"'\x15'"'"'"print DONE\$((6*7))"
      zpty -r z all "*DONE42*"
      print -r -- "$all"
      zpty -d z' | tr -d '\r' | grep -ao '<C>.*' | sed 's/^<C>//'
  }
  expect "zsh: commands" $'list\nadd\nextract\ntest\ndelete' "$(zsh_complete 'tessarine-cli ')"
  expect "zsh: ciphers" $'diamond2\nblowfish\ncast128\ndes' "$(zsh_complete 'tessarine-cli add a.kxa --cipher ')"
  expect "zsh: members" $'/DOCS/REPORT.TXT\n/DOCS/LETTER ONE.TXT' \
    "$(zsh_complete 'tessarine-cli extract a.kxa /docs/')"
else
  echo "zsh is not installed: its completion was not tried"
fi

if [ $failures -ne 0 ]; then
  echo "completion: $failures failed"
  exit 1
fi
echo "completion: every check passed"
