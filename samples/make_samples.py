#!/usr/bin/env python3
"""Writes the sample logs in this folder.

The logs are synthetic: made up by this script to look like what a receiving
station copies from the TIRVO-2 beacon, not received from the satellite.
Run it from anywhere; it always writes the same files.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
NOTE = "synthetic sample log, made by samples/make_samples.py; not received from the satellite"


def frame_fields(i, rng):
    """Six two-digit fields and three status digits for frame i of a pass."""
    drift = math.sin(i / 9.0)
    fields = [
        0x9C + rng.choice((-1, 0, 0, 1)),               # voltage reference about 2.5 V
        0xB9 + round(2 * drift) + rng.choice((0, 1)),   # battery top about 14 C
        0xB8 + round(2 * drift),                        # battery bottom about 8 C
        0xB6 + round(3 * drift),                        # COM temperature about 2 C
        0x80 + round(6 * math.sin(i / 4.0)),            # battery current around -40 mA
        0xD0 - i // 12,                                 # battery voltage slowly falling
    ]
    digits = [0x8 | (i % 7 == 0), 0x4 | (2 if i % 11 == 0 else 0), 0x2 | (8 if 20 <= i % 40 < 30 else 0)]
    return fields, digits


def frame_line(i, rng, noisy):
    fields, digits = frame_fields(i, rng)
    parts = ["%02X" % f for f in fields] + ["%X" % d for d in digits]
    if not noisy:
        return "QZ9QXV TIRVO " + " ".join(parts)
    style = rng.randrange(4)
    head = ["QZ9QXV TIRVO ", "qz9qxv tirvo ", "TIRVO ", ""][style]
    body = " ".join(parts) if style != 3 else "".join(parts)
    text = head + body
    return "".join(c.lower() if rng.random() < 0.2 else c for c in text)


def write(name, lines, ending):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write(ending.join(lines) + ending)


def main():
    rng = random.Random(2012)
    write("clean-pass.txt", ["# " + NOTE] + [frame_line(i, rng, False) for i in range(1, 31)], "\r\n")

    rng = random.Random(2013)
    noise = ["QSB, copy uncertain", "", "2026-12-13 08:14:%02d UTC", "QZ9 QXV TIRVO 9C B9 B8 (lost)",
             "73 de station, pass over", "rst 559"]
    lines = ["# " + NOTE, "AOS"]
    for i in range(1, 41):
        lines.append(frame_line(i, rng, True))
        if rng.random() < 0.6:
            note = rng.choice(noise)
            lines.append(note % i if "%" in note else note)
    lines.append("LOS")
    write("noisy-pass.txt", lines, "\n")

    rng = random.Random(2014)
    write("long-pass.txt", ["# " + NOTE] + [frame_line(i, rng, False) for i in range(1, 161)], "\r\n")


if __name__ == "__main__":
    main()
