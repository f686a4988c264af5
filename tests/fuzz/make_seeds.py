#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora (tests/fuzz/corpus/<target>/) from the
sample installation in data/ and from drop files shaped like the BBSes'.
Run again after changing it; regression inputs found by fuzzing are kept
beside the seeds under names starting with "regress-"."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "data")
CUT = b"\n====\n"


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def sample(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def lines(items, crlf=False):
    end = "\r\n" if crlf else "\n"
    return "".join(i + end for i in items).encode("latin-1")


dorinfo = ["THE BEST BBS", "JOE", "SYSOP", "COM2", "19200 BAUD,N,8,1", "0", "JOHN", "SMITH",
           "SPRINGFIELD, IL", "1", "100", "60", "-1"]
dorinfo_local = ["Local BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "ALICE", "CALLER",
                 "SOMEWHERE", "2", "20", "45"]
chain = ["17", "Johnny", "John Smith", "K1ABC", "33", "M", "1234", "01/02/93", "80", "24",
         "100", "1", "1", "1", "1", "3600", "C:\\BBS\\", "C:\\BBS\\DATA\\", "SYSOP.LOG",
         "2400", "2", "The Best BBS", "Joe Sysop", "1234", "0", "0", "0", "0", "Secret", "1"]
door_sys = ["COM2:", "38400", "8", "3", "19200", "Y", "Y", "Y", "Y", "JOHN SMITH",
            "Springfield, IL", "555-123-4567", "555-765-4321", "SECRET", "100", "42",
            "01/02/93", "3600", "60", "GR", "24", "Y", "1,2,3", "0", "12/31/99", "17", "Z",
            "5", "7", "120", "9999999", "04/15/65", "C:\\BBS\\FILES\\", "C:\\BBS\\UP\\",
            "Joe Sysop", "JOHNNY", "23:00", "Y", "Y", "N", "Y", "7", "0", "14:05", "09:30",
            "32768", "0", "400", "800", "A comment here", "0", "12"]
sfdoors = ["17", "John Smith", "Secret", "John", "2400", "2", "60", "x", "y", "TRUE",
           "100", "5", "7", "k", "600", "k", "FALSE", "a", "b", "c", "TRUE", "3", "4", "2",
           "d", "e", "f", "120", "400", "800", "555-123-4567", "Springfield", "g", "FALSE",
           "TRUE", "h", "4", "1016", "i"]
callinfo = ["x"] * 31
callinfo[0], callinfo[2], callinfo[3], callinfo[4] = "JOHN SMITH", "SPRINGFIELD", "50", "33"
callinfo[5], callinfo[6], callinfo[16], callinfo[22] = "MONO", "PASS", "555-123-4567", "25"
callinfo[28], callinfo[30] = "COM3", "14400"

put("fuzz_dorinfo", "remote", lines(dorinfo))
put("fuzz_dorinfo", "local-crlf", lines(dorinfo_local, True))
put("fuzz_dorinfo", "short", lines(dorinfo[:5]))
put("fuzz_chain_txt", "full", lines(chain))
put("fuzz_chain_txt", "crlf-kb", lines(chain[:19] + ["KB"] + chain[20:], True))
put("fuzz_chain_txt", "long-alias", lines([chain[0], "a" * 38] + chain[2:]))
put("fuzz_door_sys", "full", lines(door_sys))
put("fuzz_door_sys", "five-lines", lines(door_sys[:5], True))
put("fuzz_door_sys", "thirty-one", lines(door_sys[:31]))
put("fuzz_door_sys", "sample", sample("node1/DOOR.SYS"))
put("fuzz_sfdoors", "full", lines(sfdoors))
put("fuzz_sfdoors", "no-line-39", lines(sfdoors[:38], True))
put("fuzz_callinfo", "full", lines(callinfo))
put("fuzz_callinfo", "crlf", lines(callinfo, True))

# EXITINFO.BBS: each accepted size, with length-prefixed strings and noise.
rng = random.Random(7)
def record(size):
    b = bytearray(rng.randrange(1, 256) for _ in range(size))
    struct.pack_into("<H", b, 0, 19200)  # speed
    for at in range(4, min(size, 400), 36):
        b[at] = rng.randrange(0, 36)
    return bytes(b)
for size in (452, 476, 1493, 2363, 902):
    put("fuzz_exitinfo", "size-%d" % size, record(size) + CUT + lines(dorinfo, True))
put("fuzz_exitinfo", "zeros-476", bytes(476) + CUT + lines(dorinfo))

door_cfg = sample("door.cfg")
custom = b"\n".join(l for l in door_cfg.split(b"\n") if b"Custom" in l or b"custom" in l)
put("fuzz_door_cfg", "sample", door_cfg + CUT)
put("fuzz_door_cfg", "custom", (
    "Node 3 ; third\nSysopName  Sam Sysop\nSystemName Fuzz BBS\nInactivityTimeout 300\n"
    "WednesdayPagingHours 09:30 21:00\nMaximumDoorTime 30\nPageDuration 20\nColourCodeChar `\n"
    "CustomFileName CUSTOM.DRP\nComPort\nModemBPS\nUserName\nAlias\nMinutesLeft\nANSI\n"
    "AVATAR\nPagePausing\nScreenLength\nScreenClearing\nSecurity\nCity\nNode\nSysopName\n"
    "SystemName\nRIP\nSecondsLeft\nHoursLeft\nUserLastName\nSysopFirstName\nSysopLastName\n"
    "Ignore\n").encode() + CUT +
    b"2\n38400\nJOHN SMITH\nJOHNNY\n1:30\nTRUE\nFALSE\nYES\n24\nON\n100\nSpringfield\n4\n"
    b"Joe Sysop\nBest BBS\nNO\n3600\n2\nSMITH\nJoe\nSysop\n")
put("fuzz_door_cfg", "doordir", b"DoorDir .\\sub\nLogFileName door.log\nBBSDir C:\\BBS\\NODE1\n" + CUT)
if custom:
    put("fuzz_door_cfg", "sample-custom-lines", custom + CUT)

put("fuzz_sysop_cfg", "sample", sample("sysop.cfg"))
put("fuzz_sysop_cfg", "crlf-real", b"My BBS\r\n100\r\n20\r\nR\r\n")
put("fuzz_sysop_cfg", "long-name", b"B" * 200 + b"\n-5\n70000\n\n")

for name, mode in (("votamnu.ans", 0x00), ("vota1.ans", 0x04 | (23 << 3)), ("SYSMNU.ANS", 0x00),
                   ("vota.hlp", 0x04 | (10 << 3))):
    put("fuzz_screen_file", "ansi-" + name, bytes([mode]) + sample(name))
put("fuzz_screen_file", "avatar", bytes([0x01]) +
    b"\x16\x01\x1fHello\x16\x08\x05\x0aThere\x19*\x20\x16\x02\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07"
    b"\x0cCleared\r\n\x16\x01\x0e\x19=\x50\r\n")
put("fuzz_screen_file", "ansi-cursor", bytes([0x04 | (5 << 3)]) +
    b"\x1b[2J\x1b[10;20HMid\x1b[s\x1b[1;1H\x1b[u\x1b[K\x1b[5A\x1b[3C\x1b[0;1;33;44mX\x1b[m\r\n" * 6)

put("fuzz_door_printf", "phrase", b"\x00`bright white on blue`Hello `flashing red`100%")
put("fuzz_door_printf", "welcome", b"\x01Jane `Doe" + CUT + b"The Best BBS")
put("fuzz_door_printf", "avatar", b"\x82Name%s%n" + CUT + b"`grey`" + CUT + b"12")
put("fuzz_door_printf", "code-char", b"\x07#cyan#text" + CUT + b"#")


def text(field, size):
    b = field.encode("latin-1")[: size - 1]
    return b + bytes(size - len(b))


def question(summary, q, responses, author="Sam Sysop", number=1, votes=()):
    rec = bytearray(5209)
    rec[0:81] = text(q, 81)
    for i, r in enumerate(responses, 1):
        rec[81 + 61 * i: 81 + 61 * (i + 1)] = text(r, 61)
    rec[1057:1108] = text(summary, 51)
    rec[1108:1169] = text(author, 61)
    counts = [0] * 16
    for voter, choice in votes:
        struct.pack_into("<h", rec, 1201 + 2 * voter, 1)
        struct.pack_into("<h", rec, 3201 + 2 * voter, choice)
        counts[choice] += 1
    for i in range(16):
        struct.pack_into("<h", rec, 1169 + 2 * i, counts[i])
    struct.pack_into("<hhhh", rec, 5201, len(votes), len(responses), number, 1)
    return bytes(rec)


q1 = question("Favourite colour", "Which colour?", ["Red", "Blue", "Green"], votes=[(1, 2), (3, 1)])
q2 = question("Editors", "Which editor?", ["vi", "emacs"], number=2, votes=[(0, 1)])
full = question("Full", "Fifteen", ["r%d" % i for i in range(1, 16)], number=3)
damaged = bytearray(q2)
struct.pack_into("<hhhh", damaged, 5201, -5, 99, -1, 7)
for v in range(0, 40):
    struct.pack_into("<h", damaged, 3201 + 2 * v, 300 - v)
put("fuzz_question_dat", "two", q1 + q2)
put("fuzz_question_dat", "full-and-torn", q1 + full + q2[:1000])
put("fuzz_question_dat", "damaged", bytes(damaged) + q1)
put("fuzz_question_dat", "many", b"".join(question("Q%d" % i, "Question %d" % i, ["a", "b"], number=i)
                                            for i in range(1, 24)))
jnl = b"VOTJNL01" + bytes(24) + q1 + bytes(4)
put("fuzz_question_dat", "with-journal", q1 + q2 + CUT + jnl)

put("fuzz_vota_usr", "three", b"\x00" + text("Alice", 65) + text("Jane Doe", 65) + text("Bob", 65))
put("fuzz_vota_usr", "torn", b"\x00" + text("Alice", 65) + b"Jane")
put("fuzz_vota_usr", "unterminated", b"\x03" + b"X" * 65 + text("Y", 65))
put("fuzz_vota_usr", "empty", b"\x00")

put("fuzz_booth_input", "vote", b"\x00 V1\r1\rQ")
put("fuzz_booth_input", "change-vote", b"\x00 V1\rY2\rR1\r\rQ")
put("fuzz_booth_input", "add-response", b"\x00 V1\r99\rPurple\rY\rQ")
put("fuzz_booth_input", "new-question", b"\x00 ESummary`red`\rWhat now?\rYes\rNo\r\rY\rY\rQ")
put("fuzz_booth_input", "results-all", b"\x04 R\r \r \r Q")
put("fuzz_booth_input", "help", b"\x00 H Q")
put("fuzz_booth_input", "sysop", b"\x01 S1\rD1\rY\rQQ")
put("fuzz_booth_input", "sysop-avatar", b"\x03 SE1\rNew text\rQ\rQ")
put("fuzz_booth_input", "topics", b"\x04 V?\r\x1b\rQ")

put("fuzz_input_str", "name", bytes([40, 32, 127, 0]) + b"Jane Doe\x08\x08oe\rY")
put("fuzz_input_str", "digits", bytes([3, 48, 57, 2]) + b"12a34\x7f5\r\rN")
put("fuzz_input_str", "zero-length", bytes([0, 0, 255, 1]) + b"abc\r\x1bY")
