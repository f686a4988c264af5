#!/usr/bin/env bash
# Makes the README's screenshots again: builds the door, plays a real session
# on a socket in a copy of the sample installation (welcome screen, main menu,
# a new question, a vote and its results), keeps the bytes the caller got for
# each screen in docs/screens/*.ans and renders them with ansilove into
# docs/*.png. Installs what the build and package groups of deps.sh miss.
# Usage: bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
deps_install build package || exit 1

cmake -S . -B build-local -G Ninja -DVOTARIA_TESTS=OFF -DVOTARIA_BENCH=OFF >/dev/null
cmake --build build-local --target votaria
door=$(mktemp -d)
trap 'rm -rf "$door"' EXIT
cp -R data/. "$door/"
# A remote caller (a port on DOOR.SYS line 1, speeds on lines 2 and 5) with the sysop editor's level (line 15).
sed -i '1s/.*/COM1:\r/;2s/.*/38400\r/;5s/.*/38400\r/;10s/.*/JANE CALLER\r/;11s/.*/Springfield\r/;15s/.*/200\r/' "$door/node1/DOOR.SYS"
mkdir -p docs/screens

python3 - "$PWD/build-local/votaria" "$door" docs/screens <<'EOF'
# Drives one session on a pty and writes what each screen sent since its clear.
import os, re, select, socket, subprocess, sys, time

program, door, out = sys.argv[1:4]
# The caller's line is a socket handed over as a BBS does; with no terminal
# the door draws no local screen, so the bytes are the caller's alone.
ours, theirs = socket.socketpair()
door_process = subprocess.Popen(
    [program, "-D", "node1/DOOR.SYS", "-N", "1", "-HANDLE", str(theirs.fileno())],
    cwd=door, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
theirs.close()
fd = ours.fileno()

received = b""
def read_until(text, limit=10.0):
    """Reads the door's output until text shows (escape sequences left out)."""
    global received
    end = time.monotonic() + limit
    while time.monotonic() < end:
        plain = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", received)
        if text.encode() in plain:
            return
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            received += os.read(fd, 65536)
    sys.stderr.write(repr(received[-2000:]) + "\n")
    sys.exit("screenshots: the door never showed %r" % text)

def screen(name):
    """Writes the bytes since the last clear (form feed or ESC [2J) as name.ans."""
    cut = max(received.rfind(b"\x0c"), received.rfind(b"\x1b[2J"))
    with open(os.path.join(out, name + ".ans"), "wb") as f:
        f.write(received[cut + 1 if received[cut:cut + 1] == b"\x0c" else cut:])

def send(keys, settle=0.3):
    ours.sendall(keys.encode())
    time.sleep(settle)

read_until("Press Any Key")
time.sleep(0.5)
screen("welcome")
send(" ")
read_until("Sysop Editor")
screen("menu")
send("E")
read_until("Enter summary for this topic")
send("Favourite terminal\r")
read_until("Enter new question to vote on:")
send("Which terminal do you call BBSes with?\r")
read_until("Do you want others to be able to add responses?")
send("Y")
for i, response in enumerate(["SyncTERM", "NetRunner", "qodem", "PuTTY"]):
    read_until("Enter response #%d" % (i + 1))
    send(response + "\r")
read_until("Enter response #5")
send("\r")
read_until("Is this acceptable")
send("Y", 0.5)
send("V")
read_until("Select the topic you would like to vote on.")
send("1\r")
read_until("Select Your choice")
send("1\r")
read_until("Total Votes 1")
time.sleep(0.5)
screen("results")
send(" ")
send("Q", 1.0)
ours.close()
door_process.wait(timeout=10)
EOF

for name in welcome menu results; do
  ansilove -q -o "docs/$name.png" "docs/screens/$name.ans"
done
echo "docs/welcome.png, docs/menu.png and docs/results.png made from docs/screens/*.ans"
