#!/usr/bin/env bash
# Runs the program on a play script in a root of its own holding the sample
# content, and exits with the game's code:
#
#   run_play.sh <program> <sample root> <script.play> <free-port program>
#
# Every run steps a fixed 20 ms of game time a frame (-framestep 20), so a
# script's "wait 2s" or "within 300" means the same game time however long
# the frames take to draw on a busy machine, and its random numbers start
# from one seed (-seed 1), so the guard fights the same way every time. The game gets a UDP port nobody
# holds (from the free-port program), and its settings, instance lock and
# files stay in the run's root: a second copy of the suite, or a game a user
# plays, may run beside it.
#
# A script's first lines may give the switches of the run ("#! switches:
# ...") and of a dedicated server started first in the same root ("#! server:
# ...", on a free port of its own), which is told to quit when the game ends.
# "$SERVER_PORT" anywhere in the script stands for that server's port, e.g.
# "type connect 127.0.0.1:$SERVER_PORT". The README lists the script's lines.
set -euo pipefail
program=$1 sample=$2 script=$3 free_port=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/cindrath_play.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    # A server that stopped by itself leaves no reader on its pipe.
    trap '' PIPE
    echo quit >&3 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT
for f in "$sample"/*.ypp "$sample"/*.bty "$sample"/dedicated_server.txt; do
  ln -s "$(realpath "$f")" "$root/"
done
server_port=$("$free_port")
game_port=$("$free_port")
sed "s/[$]SERVER_PORT/$server_port/g" "$script" >"$root/run.play"
header() { sed -n "s/^#! $1: *//p" "$root/run.play" | head -n 1; }
read -r -a switches <<<"$(header switches)"
read -r -a server <<<"$(header server)"
# Its own settings and instance lock: other runs may be going at once.
mkdir -m 700 "$root/xdg-runtime"
export CINDRATH_ROOT=$root XDG_CONFIG_HOME=$root XDG_RUNTIME_DIR=$root/xdg-runtime
if ((${#server[@]})); then
  mkfifo "$root/server.in"
  "$program" -dedicated "${server[@]}" -port "$server_port" <"$root/server.in" \
    >"$root/server.log" 2>&1 &
  server_pid=$!
  exec 3>"$root/server.in"
fi
status=0
"$program" -playscript "$root/run.play" -framestep 20 -seed 1 -port "$game_port" \
  "${switches[@]}" ||
  status=$?
if ((status != 0)) && [[ -n $server_pid ]]; then
  echo "--- the server's output:" >&2
  cat "$root/server.log" >&2 || true
fi
exit $status
