#!/usr/bin/env bash
# One person's session through the desktop program on a real X server (Xvfb)
# with a window manager (openbox), driven with xdotool the way a person drives
# it: start with no archive, New, Add a folder through the folder chooser and
# the Add Files dialog, Save As, close, reopen from the recent-files list,
# Select All and Test, Extract with folder names into a folder typed into the
# chooser (which makes it), Find, Delete a member (answering the question) and
# Save, the filter above the list (Ctrl+L, Esc, typing in the list) with
# Select All and Delete of the rows it shows, help from the window, a
# highlighted menu item, a dialog control and every dialog's Help button,
# Rename Archive of an archive opened by a relative path (typing over the name
# it proposes), a second copy while the first runs, Exit with the help window
# open. The usual shortcuts (Ctrl+N, Ctrl+W, Ctrl+A, Ctrl+Shift+A, Ctrl+F,
# Ctrl+S, Ctrl+Q) do most of the work; menus by their letters the rest. Outcomes are checked by window titles, files and pixels,
# never by the program's own state. Every step leaves a screenshot in the
# folder named at the end.
#
# Usage: scripts/desktop_session.sh [PROGRAM [CLI]]   (default: the dev build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p build
scripts/deps.sh xvfb openbox xdotool imagemagick xclip x11-utils >build/desktop-session-deps.log 2>&1 ||
    { cat build/desktop-session-deps.log >&2; exit 1; }
app=$(realpath "${1:-build/dev/src/app/tessarine}")
cli=$(realpath "${2:-build/dev/tessarine-cli}")
shots="$root/build/desktop-session/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$shots"

sandbox=$(mktemp -d /tmp/tess-session.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$sandbox"
}
trap cleanup EXIT

# The program sees a user of its own: settings, recent list, single-instance
# lock and working files all live in the sandbox.
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_RUNTIME_DIR="$sandbox/run" TMPDIR="$sandbox/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR" "$TMPDIR"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR SESSION_MANAGER

# ---- the X server and the window manager ------------------------------------
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$sandbox/display" 2>"$sandbox/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$sandbox/display" ] && break; sleep 0.1; done
[ -s "$sandbox/display" ] || { cat "$sandbox/xvfb.log" >&2; echo "desktop session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$sandbox/display")"
openbox >"$sandbox/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# ---- how a step is taken and checked ----------------------------------------
step=0
shot() {
    step=$((step + 1))
    import -window root "$shots/$(printf %02d "$step")-$1.png"
}
fail() {
    echo "desktop session: FAILED: $*" >&2
    shot failure || true
    echo "desktop session: screenshots in $shots" >&2
    exit 1
}
ok() { echo "  ok  $*"; }
# The newest visible window whose title matches the regular expression (any
# letter case, as xdotool matches); waits up to $2 seconds.
wait_window() {
    local end=$((SECONDS + ${2:-20})) id
    while ((SECONDS < end)); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}
visible() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
wait_gone() {
    local end=$((SECONDS + ${2:-30}))
    while ((SECONDS < end)); do
        visible "$1" || return 0
        sleep 0.2
    done
    return 1
}
title() { xdotool getwindowname "$1"; }
wait_title() {
    local end=$((SECONDS + ${3:-30}))
    while ((SECONDS < end)); do
        [ "$(title "$1" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.2
    done
    fail "title of the main window is '$(title "$1" 2>/dev/null)', not '$2'"
}
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
keys() { xdotool key --clearmodifiers --delay 60 "$@"; }
typed() { xdotool type --clearmodifiers --delay 12 "$1"; }
# Opens a menu by its mnemonic and picks an item by its own mnemonic.
pick() {
    focus "$main"
    keys "alt+$1"
    sleep 0.3
    keys "$2"
}
# Opens a menu by its mnemonic and picks its Nth enabled item (0: the
# first), for the items that have no letter of their own.
menu() {
    local letter=$1 downs=$2
    focus "$main"
    keys "alt+$letter"
    sleep 0.3
    for _ in $(seq "$downs"); do keys Down; done
    keys Return
}
# Answers Yes to a question whose title matches.
answer_yes() {
    local id
    id=$(wait_window "$1") || fail "no '$1' question"
    focus "$id"
    shot "question-$(echo "$1" | tr -dc 'a-zA-Z')"
    keys alt+y
    wait_gone "$id" 10 || fail "the '$1' question stayed open"
}
# Answers the Password dialog with `pw` in both edits.
password() {
    local id
    id=$(wait_window '^Password$') || fail "no Password dialog"
    focus "$id"
    keys ctrl+a
    typed "$pw"
    keys Tab
    typed "$pw"
    keys Return
    wait_gone "$id" 10 || fail "the Password dialog stayed open"
}
# Types a path into a file chooser and accepts it (a completion list may take
# the first Return).
choose_path() {
    local id
    id=$(wait_window "$1") || fail "no '$1' window"
    focus "$id"
    keys ctrl+a
    typed "$2"
    sleep 0.3
    for _ in 1 2 3; do
        keys Return
        wait_gone "$id" 3 && return 0
    done
    fail "the '$1' chooser did not take $2"
}
# Share of strongly coloured pixels in a region of the screen.
coloured_share() {
    convert "$1" -crop "$2" +repage -colorspace HSL -channel G -separate +channel -threshold 35% \
        -format '%[fx:mean]' info:
}
# Clicks the Help button of a dialog: the rightmost button of its bottom row.
click_help_button() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" $((WIDTH - 40)) $((HEIGHT - 24)) click 1
}
help_title_is() {
    local id
    id=$(wait_window '^Tessarine Help' 10) || fail "no help window for $2"
    local end=$((SECONDS + 10))
    while ((SECONDS < end)); do
        [ "$(title "$id")" = "Tessarine Help - $1" ] && break
        sleep 0.2
    done
    shot "help-$(echo "$1" | tr ' A-Z' '-a-z')"
    [ "$(title "$id")" = "Tessarine Help - $1" ] || fail "$2 showed '$(title "$id")', not the topic '$1'"
    ok "$2 opens the help topic '$1'"
    focus "$id"
    keys alt+F4
    wait_gone "$id" 10 || fail "the help window did not close"
}

# ---- what the person works with ----------------------------------------------
pw='session password'
work="$sandbox/work"
mkdir -p "$work/docs/letters" "$work/out"
printf 'Quarterly figures\n' >"$work/docs/report.txt"
printf 'Dear reader,\n' >"$work/docs/letters/hello.txt"
head -c 300000 /dev/urandom >"$work/docs/photo.bin"
upper() { tr 'a-z/' 'A-Z\\' <<<"$1"; }
members=3

echo "== the desktop program on a real X server ($DISPLAY, openbox) =="
# 1. Start with no archive; the toolbar's icons are drawn.
"$app" &
pids+=($!)
apppid=$!
main=$(wait_window '^Tessarine$') || fail "the main window did not appear"
sleep 1
shot start
eval "$(xdotool getwindowgeometry --shell "$main")"
share=$(coloured_share "$shots/01-start.png" "${WIDTH}x44+${X}+$((Y + 22))")
awk -v s="$share" 'BEGIN { exit !(s > 0.003) }' || fail "the toolbar shows no coloured icons (share $share)"
ok "toolbar icons drawn (coloured share $share)"

# 2. New (Ctrl+N), then Add a folder through the folder chooser and the Add
#    Files dialog.
focus "$main"
keys ctrl+n
wait_title "$main" "Tessarine - NONAME.JOB"
menu a 0
password
choose_path '^Select a folder to add:' "$work/docs"
addid=$(wait_window '^Add Files$') || fail "no Add Files dialog"
focus "$addid"
shot add-files
keys Tab space Tab space Return  # Recurse Folders and Save Folder Info on, then OK
wait_gone "$addid" 10 || fail "the Add Files dialog stayed open"
sleep 1
if res=$(wait_window '^Operation Results$' 2); then shot add-results && keys Return; fi
shot added

# 3. Close (Ctrl+W): asked whether to keep the new archive (Yes), Save As
#    names it.
focus "$main"
keys ctrl+w
askid=$(wait_window '^Tessarine$' 10) || fail "Close asked nothing about the new archive"
shot save-new-archive
focus "$askid"
keys Return
choose_path '^Save As' "$work/session.kxa"
wait_title "$main" "Tessarine"
[ -f "$work/session.kxa" ] || fail "Save As wrote no archive"
listed=$("$cli" list "$work/session.kxa" | grep -c 'DOCS' || true)
[ "$listed" -eq "$members" ] || fail "the saved archive lists $listed members, not $members"
ok "saved as session.kxa with $members members"
shot closed

# 4. Reopen it from the recent-files list.
focus "$main"
keys alt+f
sleep 0.3
shot file-menu-recent
keys 1
wait_title "$main" "Tessarine - $work/session.kxa"
ok "reopened from the recent-files list"

# 5. Select All (Ctrl+A), Test: the results window lists every member as passed.
focus "$main"
keys ctrl+a
pick a t
password
resid=$(wait_window '^Operation Results$' 30) || fail "Test showed no results window"
focus "$resid"
shot test-results
keys ctrl+a ctrl+c
passed=$(xclip -selection clipboard -o | grep -c 'passed integrity test' || true)
[ "$passed" -eq "$members" ] || fail "Test reported $passed members passed, not $members"
keys Return
wait_gone "$resid" 10 || fail "the results window stayed open"
ok "Test: $passed members passed"

# 6. Extract the selection with folder names into a folder that does not
#    exist yet, typed into the chooser; the bytes match.
[ ! -e "$work/out/all" ] || fail "the destination exists before the chooser makes it"
pick a e
password
choose_path '^Select a folder to add:' "$work/out/all"
extid=$(wait_window '^Extract to directory$') || fail "no Extract dialog"
focus "$extid"
shot extract-dialog
keys shift+Tab shift+Tab space Return  # Use folder names, then OK
wait_gone "$extid" 10 || fail "the Extract dialog stayed open"
stored="$work/out/all$(upper "$work" | tr '\\' '/')"
for f in docs/report.txt docs/letters/hello.txt docs/photo.bin; do
    out="$stored/$(upper "$f" | tr '\\' '/')"
    for _ in $(seq 50); do [ -f "$out" ] && break; sleep 0.2; done
    cmp -s "$work/$f" "$out" || fail "extracted $out differs from $f (or is missing)"
done
ok "extracted with folder names, bytes identical"
shot extracted

# 7. Find (Ctrl+F) one member by its whole name, Delete it (Yes to the
#    question) and Save (Ctrl+S).
focus "$main"
keys ctrl+shift+a # Deselect All
keys ctrl+f
findid=$(wait_window '^Find$') || fail "no Find dialog"
focus "$findid"
typed "$(upper "$work/docs/report.txt")"
keys Return
sleep 0.5
shot found
keys Escape
wait_gone "$findid" 5 || true
pick a d
answer_yes '^Delete$'
password
sleep 1
focus "$main"
keys ctrl+s
sleep 1
for _ in $(seq 50); do
    left=$("$cli" list "$work/session.kxa" | grep -c 'DOCS' || true)
    [ "$left" -eq $((members - 1)) ] && break
    sleep 0.2
done
"$cli" list "$work/session.kxa" | grep -q 'REPORT.TXT' && fail "the found member was not deleted"
[ "$left" -eq $((members - 1)) ] || fail "after Delete and Save the archive lists $left members"
ok "Find selected the member; Delete and Save removed it alone"
shot deleted

# 7b. The filter: Ctrl+L and a text no name holds, Esc back to every row;
#     then typing in the list starts a filter, Return goes back to the list,
#     Ctrl+A selects the one row shown, Delete and Save remove it alone.
focus "$main"
keys ctrl+l
typed "no such name"
sleep 0.3
shot filter-empty
keys Escape
sleep 0.3
typed "hello"
sleep 0.3
keys Return ctrl+a
shot filtered
pick a d
answer_yes '^Delete$'
password
sleep 1
focus "$main"
keys ctrl+s
for _ in $(seq 50); do
    left=$("$cli" list "$work/session.kxa" | grep -c 'DOCS' || true)
    [ "$left" -eq $((members - 2)) ] && break
    sleep 0.2
done
"$cli" list "$work/session.kxa" | grep -q 'HELLO.TXT' && fail "the filtered member was not deleted"
"$cli" list "$work/session.kxa" | grep -q 'PHOTO.BIN' || fail "a member the filter hid was deleted"
ok "the filter showed one member; Select All and Delete removed it alone"
focus "$main"
keys ctrl+l Escape

# 8. Help: F1 on the window, on a highlighted menu item, on a dialog control,
#    and each dialog's Help button.
focus "$main"
keys F1
help_title_is "Contents" "F1 on the main window"
focus "$main"
keys alt+f
sleep 0.3
keys Down F1
help_title_is "Open Archive" "F1 on the highlighted File menu item Open Archive"
pick v c # Configuration
optid=$(wait_window '^Tessarine Configuration$') || fail "no Configuration dialog"
focus "$optid"
keys F1
help_title_is "Diamond2 cipher" "F1 on the Configuration dialog's focused Diamond2 choice"
focus "$optid"
click_help_button "$optid"
help_title_is "Tessarine Configuration" "the Configuration dialog's Help button"
focus "$optid"
keys Escape
wait_gone "$optid" 5 || fail "the Configuration dialog stayed open"
menu a 0 # Add: Password dialog
pwid=$(wait_window '^Password$') || fail "no Password dialog"
click_help_button "$pwid"
help_title_is "Password" "the Password dialog's Help button"
focus "$pwid"
keys Escape
wait_gone "$pwid" 5 || fail "the Password dialog stayed open"
menu a 0 # Add again, as far as the Add Files dialog
password
choose_path '^Select a folder to add:' "$work/docs"
addid=$(wait_window '^Add Files$') || fail "no Add Files dialog"
click_help_button "$addid"
help_title_is "Add Files" "the Add Files dialog's Help button"
focus "$addid"
keys Escape
wait_gone "$addid" 5 || fail "the Add Files dialog stayed open"
pick a e # Extract
password
choose_path '^Select a folder to add:' "$work/out"
extid=$(wait_window '^Extract to directory$') || fail "no Extract dialog"
click_help_button "$extid"
help_title_is "Extract to directory" "the Extract dialog's Help button"
focus "$extid"
keys Escape
wait_gone "$extid" 5 || fail "the Extract dialog stayed open"
if msg=$(wait_window '^PATH NOT FOUND$' 3); then focus "$msg" && keys Return; fi

# 9. Exit with a help window open: the process ends.
focus "$main"
keys F1
wait_window '^Tessarine Help' 10 >/dev/null || fail "F1 opened no help window"
focus "$main"
keys ctrl+q # Exit
for _ in $(seq 100); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apppid" 2>/dev/null && fail "Exit with the help window open left the process running"
ok "Exit with the help window open ends the process"

# 10. Rename Archive of an archive opened by a relative path.
cp "$work/session.kxa" "$work/ren.kxa"
(cd "$work" && exec "$app" ren.kxa) &
pids+=($!)
apppid=$!
main=$(wait_window '^Tessarine - ') || fail "the main window did not appear"
wait_title "$main" "Tessarine - $work/ren.kxa"
pick f r # Rename Archive
renid=$(wait_window '^Rename File$') || fail "no Rename File dialog"
focus "$renid"
shot rename-proposal
typed "renamed" # over the proposed name; the extension stays
keys Return
wait_title "$main" "Tessarine - $work/renamed.kxa"
if err=$(wait_window '^Error$' 2); then fail "Rename Archive reported: an Error window appeared"; fi
[ -f "$work/renamed.kxa" ] && [ ! -e "$work/ren.kxa" ] || fail "the file was not renamed"
ok "Rename Archive of an archive opened as ren.kxa"
shot renamed

# 11. A second copy while the first runs.
"$app" "$work/renamed.kxa" &
second=$!
pids+=($second)
msg=$(wait_window '^Too many apps$' 20) || fail "the second copy said nothing"
shot second-copy
focus "$msg"
keys Return
for _ in $(seq 100); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "the second copy kept running"
kill -0 "$apppid" 2>/dev/null || fail "the first copy ended"
ok "a second copy says \"Too many apps\" and ends"
pick f x
for _ in $(seq 100); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apppid" 2>/dev/null && fail "Exit left the process running"

# 12. At twice the scale the help window still fits the screen.
QT_SCALE_FACTOR=2 "$app" &
pids+=($!)
apppid=$!
main=$(wait_window '^Tessarine$') || fail "the main window did not appear at 2x"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800)) ||
    fail "at 2x the main window lies at ${X},${Y} size ${WIDTH}x${HEIGHT}, beyond the 1280x800 screen"
ok "the main window fits the screen at 2x (${WIDTH}x${HEIGHT} at ${X},${Y})"
focus "$main"
keys F1
helpid=$(wait_window '^Tessarine Help' 10) || fail "F1 opened no help window at 2x"
sleep 1
shot help-2x
eval "$(xdotool getwindowgeometry --shell "$helpid")"
((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800)) ||
    fail "at 2x the help window lies at ${X},${Y} size ${WIDTH}x${HEIGHT}, beyond the 1280x800 screen"
ok "the help window fits the screen at 2x (${WIDTH}x${HEIGHT} at ${X},${Y})"
pick f x
for _ in $(seq 100); do kill -0 "$apppid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apppid" 2>/dev/null && fail "Exit at 2x left the process running"

echo "desktop session passed; screenshots in $shots"
