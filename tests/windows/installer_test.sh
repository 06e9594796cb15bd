#!/usr/bin/env bash
# The Windows installer and the installed program, under Wine in a fresh prefix of their own:
#
#   tests/windows/installer_test.sh [WINDOWS_BUILD]
#
# WINDOWS_BUILD (default build-windows) holds what scripts/build-windows made. Prints one "ok" or
# "not ok" line per check, keeps screenshots of the window and the program's log in
# WINDOWS_BUILD/installer-test/, and fails when any check failed.
#
# Real parts throughout: the installer and uninstaller run silently (/S); the installed
# wavelark.exe runs with a window under a private Xvfb, starts its own station directory service
# on the default address, and reaches the test device (a real sshd on loopback,
# tests/support/test-device) through the shipped plink.exe. It runs in a network of its own
# (root only), where the default address and the device's port are free.
set -euo pipefail
[[ -n ${WAVELARK_PRIVATE_NETWORK:-} ]] ||
  exec "$(dirname "$0")/../support/private-network" "$0" "$@"
cd "$(dirname "$0")/../.."
windows_build=$(realpath "${1:-build-windows}")
stage="$windows_build/package/Wavelark"
installer=$(ls "$windows_build"/wavelark-*-setup.exe | head -n 1)
results="$windows_build/installer-test"
rm -rf "$results"
mkdir -p "$results"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok - $description"
  else
    echo "not ok - $description"
    failures=$((failures + 1))
  fi
}
wait_until() {  # wait_until SECONDS COMMAND...: whether COMMAND succeeded within the time
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

# --- The programs' resources and the DLLs they need, read from the files themselves.
version=$(basename "$installer" | sed 's/^wavelark-\(.*\)-setup\.exe$/\1/')
for program in wavelark.exe wavelark-directory.exe; do
  resources=$(x86_64-w64-mingw32-objdump -p "$stage/$program")
  # The resource types are the entries of the directory's top level, three spaces in.
  has_resource_type() { grep -qE "^[0-9a-f]+   Entry: ID: 0x0*$1, " <<<"$resources"; }
  check "$program has an icon (RT_GROUP_ICON)" has_resource_type e
  check "$program has version information (RT_VERSION)" has_resource_type 10
  check "$program has a manifest (RT_MANIFEST)" has_resource_type 18
  wide_strings=$(strings -el "$stage/$program")
  narrow_strings=$(strings "$stage/$program")
  check "the version information of $program says $version" grep -qx "$version" <<<"$wide_strings"
  for part in Microsoft.Windows.Common-Controls PerMonitorV2 asInvoker; do
    check "the manifest of $program asks for $part" grep -q "$part" <<<"$narrow_strings"
  done
done
only_system_dlls() {  # only_system_dlls PROGRAM: whether it needs no DLL beyond Windows' own
  ! x86_64-w64-mingw32-objdump -p "$stage/$1" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|advapi32|gdi32|ws2_32|msvcrt|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|secur32|crypt32|bcrypt|ntdll|uuid|rpcrt4|winmm|winspool|uxtheme|oleacc|shlwapi|version|iphlpapi|wldap32|normaliz|dwmapi|api-ms-win-.*)\.dll$'
}
for program in wavelark.exe wavelark-directory.exe plink.exe; do
  check "$program needs only Windows' own DLLs" only_system_dlls "$program"
done

# --- The portable zip: the installer's folder, with the user's files made from the samples.
zip=$(ls "$windows_build"/wavelark-*-portable.zip | head -n 1)
zip_names=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
stage_names=$( (cd "$(dirname "$stage")" && find Wavelark -type f && printf '%s\n' Wavelark/configuration.ini Wavelark/stations.xml) | LC_ALL=C sort)
check "the portable zip holds the program folder and the user's files" \
  test "$zip_names" = "$stage_names"

# --- A fresh prefix with a display of its own.
work=$(mktemp -d "${TMPDIR:-/tmp}/wavelark-installer-test.XXXXXX")
xvfb_pid=""
device=""
cleanup() {
  [[ -n "$device" ]] && tests/support/test-device stop "$device" || true
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wait_until 10 test -s "$work/display"
export DISPLAY=":$(<"$work/display")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
"$wine" wineboot -i >/dev/null 2>&1
wineserver -w

user=$("$wine" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
home="$WINEPREFIX/drive_c/users/$user"
installed="$home/AppData/Local/Programs/Wavelark"
windows_installed="C:\\users\\$user\\AppData\\Local\\Programs\\Wavelark"
start_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wavelark'
host_keys='HKCU\Software\SimonTatham\PuTTY\SshHostKeys'

install() {
  "$wine" "$installer" /S
  wineserver -w
}

# --- A silent install, per user.
started=$SECONDS
install
echo "# the silent install took $((SECONDS - started)) s"
for file in wavelark.exe plink.exe plink-LICENCE.txt xml-model.xml icon.ico uninstall.exe \
  configuration.ini.sample stations.xml.sample; do
  check "the install holds $file" test -f "$installed/$file"
done
check "the user's configuration.ini is made from the sample" \
  cmp "$installed/configuration.ini" "$installed/configuration.ini.sample"
check "the user's stations.xml is made from the sample" \
  cmp "$installed/stations.xml" "$installed/stations.xml.sample"
check "the Start menu has Wavelark" test -f "$start_menu/Wavelark.lnk"
check "the uninstaller is registered for this user" "$wine" reg query "$uninstall_key" /v UninstallString

# --- The installed program, its directory and the device.
device="$work/device"
eval "$(tests/support/test-device start "$device" $$)"
device_port=$port
windows_key_file="Z:${device//\//\\}\\client_key.ppk"
defaults='HKCU\Software\SimonTatham\PuTTY\Sessions\Default%20Settings'
"$wine" reg add "$defaults" /v Protocol /d ssh /f >/dev/null 2>&1
"$wine" reg add "$defaults" /v PortNumber /t REG_DWORD /d "$device_port" /f >/dev/null 2>&1
"$wine" reg add "$defaults" /v PublicKeyFile /d "$windows_key_file" /f >/dev/null 2>&1

# The default directory address is the service's own on loopback: nothing may hold it already.
directory_port=8731
directory_answers() { bash -c "exec 3<>/dev/tcp/127.0.0.1/$directory_port"; }
not() { ! "$@"; }
check "nothing answers on the directory port before the start" not directory_answers
cat >"$installed/configuration.ini" <<EOF
[general]
chumby_addy = $address
ontop = 1
hanging_guy = 1
mode = Chumby
now_playing = 0
EOF
# Stations on loopback only: nothing the program or the device does reaches beyond this machine.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<stations>'
  for number in 1 2 3; do
    echo "  <station><station_name>Test College $number</station_name><genre>college</genre>"
    echo "    <frequency>8$number.1 FM</frequency><stream_url>http://127.0.0.1:9/college-$number.mp3</stream_url></station>"
  done
  echo '</stations>'
} >"$installed/stations.xml"

(cd "$installed" && exec "$wine" "$windows_installed\\wavelark.exe") >"$results/wavelark.out" 2>&1 &
xdo() { timeout 20 xdotool "$@"; }
window=""
find_window() { window=$(xdo search --onlyvisible --name '^Wavelark$' | head -n 1) && [[ -n "$window" ]]; }
wait_until 90 find_window || true
check "the installed wavelark.exe shows its window" test -n "$window"
if [[ -n "$window" ]]; then
  sleep 2
  import -window root "$results/window.png"
  eval "$(xdo getwindowgeometry --shell "$window")"
  origin_x=$X origin_y=$Y
  # Opens the chooser at client point (x, y) and takes the entry `steps` below the current one.
  choose() {
    xdo mousemove $((origin_x + $1)) $((origin_y + $2))
    sleep 0.3
    xdo click 1
    sleep 0.5
    local keys=()
    for ((i = 0; i < $3; i++)); do keys+=(Down); done
    xdo key "${keys[@]}" Return
  }
  whoops=""
  find_whoops() { whoops=$(xdo search --onlyvisible --name '^Whoops...$' | head -n 1) && [[ -n "$whoops" ]]; }
  commands() { tests/support/test-device commands "$device"; }
  has_commands() { (($(commands | wc -l) >= $1)); }

  # The first station asks about the unknown host key; Yes stores it and plays.
  choose 200 133 2
  wait_until 30 find_whoops || true
  check "an unknown device key brings the question" test -n "$whoops"
  [[ -n "$whoops" ]] && import -window root "$results/host-key-question.png"
  [[ -n "$whoops" ]] && xdo windowfocus --sync "$whoops" key alt+y
  wait_until 30 has_commands 1 || true
  check "the station reaches the device through the shipped plink.exe" \
    grep -q '^btplay http' <(commands)
  check "Yes stored the key where plink.exe looks" \
    bash -c "'$wine' reg query '$host_keys' | grep -q 'ssh-ed25519@$device_port:$address'"

  # The next station goes without a question: plink.exe found the key.
  choose 200 133 1
  wait_until 30 has_commands 2 || true
  check "a second station goes without asking again" has_commands 2
  whoops=""
  find_whoops || true
  check "no question was shown the second time" test -z "$whoops"

  # The tray icon, and the media keys while another program's window has the focus: a
  # helper presses them through the system's keyboard input (SendInput).
  check "the tray icon is in the notification area" grep -qs \
    "The tray icon is in the notification area" "$results/wavelark.out" "$installed/wavelark.log"
  x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/send_media_key.exe" \
    tests/windows/send_media_key.cpp
  media_key() { "$wine" "$work/send_media_key.exe" "$1" >>"$results/media-keys.out" 2>&1; }
  titled() { [[ $(xdo getwindowname "$window") == $1 ]]; }
  last_command() { [[ $(commands | tail -n 1) == $1 ]]; }
  wait_until 30 bash -c "[[ \$(timeout 20 xdotool getwindowname $window) == *' - Wavelark' ]]" || true
  played=$(commands | wc -l)
  playing=$(commands | tail -n 1)
  media_key play_pause
  check "the media key was pressed while another window had the focus" \
    grep -q '^foreground: Another program' "$results/media-keys.out"
  wait_until 30 has_commands $((played + 1)) || true
  check "Play/Pause stops the station playing" last_command "btplay STOP"
  wait_until 30 titled Wavelark || true
  media_key play_pause
  wait_until 30 has_commands $((played + 2)) || true
  check "Play/Pause plays the last station again" last_command "$playing"
  media_key stop
  wait_until 30 has_commands $((played + 3)) || true
  check "Stop stops it" last_command "btplay STOP"

  # An unreachable device gives the box.
  tests/support/test-device stop "$device"
  device=""
  choose 200 133 1
  whoops=""
  wait_until 40 find_whoops || true
  check "an unreachable device gives the Whoops box" test -n "$whoops"
  [[ -n "$whoops" ]] && import -window root "$results/unreachable.png"

  # The program started its own directory service, and its close ends it.
  check "the program started its own directory service" grep -qs \
    "Starting the station directory service on 127.0.0.1:$directory_port" \
    "$results/wavelark.out" "$installed/wavelark.log"
  check "its directory service answers while it runs" directory_answers
  [[ -n "$whoops" ]] && xdo windowfocus --sync "$whoops" key Return
  sleep 1
  close=$((origin_x + 331)),$((origin_y + 333))
  xdo mousemove "${close%,*}" "${close#*,}"
  sleep 0.3
  xdo click 1
  # Only this test's network: another run's programs on the machine are not ours.
  program_running() {
    local pid
    for pid in $(pgrep -f 'wavelark(-directory)?\.exe'); do
      [[ $(readlink "/proc/$pid/ns/net") == $(readlink /proc/self/ns/net) ]] && return 0
    done
    return 1
  }
  wait_until 20 not program_running || true
  check "closing ends the program and its directory service" not program_running
  # Wine's server lets go of an ended process's sockets a moment after the process has gone.
  wait_until 20 not directory_answers || true
  check "nothing answers on the directory port after the close" not directory_answers
fi
cp "$installed/wavelark.log" "$results/" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# --- Installing again and uninstalling keep the user's files.
printf '; edited by the user\n' >>"$installed/configuration.ini"
[[ -f "$installed/pickled.ini" ]] || printf '[general]\n' >"$installed/pickled.ini"
printf '<!-- edited by the user -->\n' >>"$installed/stations.xml"
printf '<stations><station><station_name>Kept</station_name><genre>college</genre><frequency>-</frequency><stream_url>http://127.0.0.1:9/k</stream_url></station></stations>\n' >"$installed/favourites.xml"
printf '[recently_played]\n' >>"$installed/history.ini"
user_files=(configuration.ini pickled.ini stations.xml favourites.xml history.ini)
for file in "${user_files[@]}"; do cp "$installed/$file" "$work/"; done
install
for file in "${user_files[@]}"; do
  check "installing again keeps the user's $file" cmp "$installed/$file" "$work/$file"
done
"$wine" "$windows_installed\\uninstall.exe" /S
wineserver -w
for file in "${user_files[@]}"; do
  check "uninstalling keeps the user's $file" cmp "$installed/$file" "$work/$file"
done
for file in wavelark.exe plink.exe uninstall.exe configuration.ini.sample wavelark.log; do
  check "uninstalling removes $file" test ! -e "$installed/$file"
done
check "uninstalling removes the Start menu entry" test ! -e "$start_menu/Wavelark.lnk"
check "uninstalling removes the registration" bash -c "! '$wine' reg query '$uninstall_key'"

echo "$failures failed; screenshots and logs in $results"
[[ $failures -eq 0 ]]
