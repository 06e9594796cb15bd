#!/usr/bin/env bash
# A per-user install of the build tree BUILD from the source tree SOURCE into a fresh prefix, as
# a user does it: the desktop entry validates, the launcher starts the installed program from
# its own program directory, and the user's files (an edited configuration.ini, an imported
# station) survive a reconfigure, a rebuild, a reinstall and an uninstall.
#   install_test.sh SOURCE BUILD
# The program takes the file server's fixed port: it runs in a network of its own (root only).
set -euo pipefail
[[ -n ${WAVELARK_PRIVATE_NETWORK:-} ]] ||
  exec "$(dirname "$0")/../support/private-network" "$0" "$@"
source_dir=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/wavelark-install.XXXXXX")
build_config=$build/wavelark/configuration.ini
saved_build_config=$(mktemp)
cp "$build_config" "$saved_build_config"
program=
cleanup() {
  stop_program
  cp "$saved_build_config" "$build_config"
  rm -rf "$prefix" "$saved_build_config"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# The program runs under xvfb-run in a session of its own: ending the session's process group
# ends the program, its X server and its directory service alike.
stop_program() {
  [[ -n "$program" ]] || return 0
  kill -- "-$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=
}

cmake --install "$build" --prefix "$prefix" >/dev/null
program_dir=$prefix/lib/wavelark
for file in bin/wavelark lib/wavelark/wavelark lib/wavelark/wavelark-directory \
  lib/wavelark/configuration.ini lib/wavelark/configuration.ini.sample \
  lib/wavelark/stations.xml.sample share/applications/wavelark.desktop \
  share/icons/hicolor/48x48/apps/wavelark.png share/icons/hicolor/256x256/apps/wavelark.png; do
  [[ -e "$prefix/$file" ]] || fail "$file was not installed"
done
desktop-file-validate "$prefix/share/applications/wavelark.desktop"
grep -qx "Exec=$prefix/bin/wavelark" "$prefix/share/applications/wavelark.desktop" ||
  fail "the desktop entry does not start the installed launcher"

# The user's edits: the device's address in both program directories, a station imported.
echo "chumby_addy = 192.0.2.44" >>"$build_config"
echo "chumby_addy = 192.0.2.44" >>"$program_dir/configuration.ini"
"$program_dir/wavelark-directory" add "Install Test Radio" http://127.0.0.1:9/install.mp3 \
  --file "$program_dir/stations.xml" --model "$program_dir/xml-model.xml" >/dev/null
stations_before=$(grep -c "<station>" "$program_dir/stations.xml")
# The files the program menu keeps, in both program directories.
for dir in "$build/wavelark" "$program_dir"; do
  printf '<stations><station><station_name>the user'"'"'s favourites</station_name><genre>college</genre><frequency>-</frequency><stream_url>http://127.0.0.1:9/f</stream_url></station></stations>\n' >"$dir/favourites.xml"
  printf '[recently_played]\n; the user'"'"'s history\n' >"$dir/history.ini"
done

cmake -S "$source_dir" -B "$build" >/dev/null
cmake --build "$build" --target wavelark-directory >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
grep -q "192.0.2.44" "$build_config" || fail "the build replaced configuration.ini"
grep -q "192.0.2.44" "$program_dir/configuration.ini" || fail "the install replaced configuration.ini"
grep -q "Install Test Radio" "$program_dir/stations.xml" || fail "the install replaced stations.xml"
[[ $(grep -c "<station>" "$program_dir/stations.xml") == "$stations_before" ]] ||
  fail "the station count changed"
for dir in "$build/wavelark" "$program_dir"; do
  grep -q "the user's favourites" "$dir/favourites.xml" || fail "favourites.xml in $dir was replaced"
  grep -q "the user's history" "$dir/history.ini" || fail "history.ini in $dir was replaced"
done

# The launcher starts the installed program, which finds its files in its program directory and
# starts its own directory service (on a free port, so no other test's service is met).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "directory_server = http://127.0.0.1:$port" >>"$program_dir/configuration.ini"
output=$prefix/output.log
(cd / && exec setsid xvfb-run -a "$prefix/bin/wavelark") >"$output" 2>&1 &
program=$!
for _ in $(seq 100); do
  grep -q "Done updating XML" "$output" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
grep -q "Starting the station directory service on 127.0.0.1:$port with $program_dir/stations.xml" \
  "$output" || fail "the installed program did not start its service: $(cat "$output")"
grep -q "Done updating XML" "$output" || fail "no directory: $(cat "$output")"
stop_program
pgrep -f "$program_dir/" >/dev/null && fail "the installed program or its service outlived the test"

# Uninstalling removes what the manifest lists, and leaves the user's files.
xargs rm -f <"$build/install_manifest.txt"
[[ ! -e "$program_dir/wavelark" && ! -e "$prefix/bin/wavelark" ]] || fail "uninstall left the program"
grep -q "192.0.2.44" "$program_dir/configuration.ini" || fail "uninstall removed configuration.ini"
grep -q "Install Test Radio" "$program_dir/stations.xml" || fail "uninstall removed stations.xml"
grep -q "the user's favourites" "$program_dir/favourites.xml" || fail "uninstall removed favourites.xml"
grep -q "the user's history" "$program_dir/history.ini" || fail "uninstall removed history.ini"
echo "install test passed"
