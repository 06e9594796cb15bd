#!/usr/bin/env python3
"""Times Python's ElementTree reading a directory file and walking every element once (its tag,
text and attributes), as a yardstick for Quillmap's chain on the same bytes:

    build-bench/bench/directory_benchmarks --write-directory=100000 /tmp/directory.xml
    python3 bench/elementtree_walk.py /tmp/directory.xml

Prints the processor time of the fastest of three runs."""

import sys
import time
import xml.etree.ElementTree as ElementTree


def walk(path):
    elements = 0
    for element in ElementTree.parse(path).getroot().iter():
        elements += 1
        element.tag, element.text, element.attrib
    return elements


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: elementtree_walk.py DIRECTORY_FILE")
    best = None
    for _ in range(3):
        start = time.process_time()
        elements = walk(sys.argv[1])
        seconds = time.process_time() - start
        best = seconds if best is None else min(best, seconds)
    print(f"ElementTree parse + walk: {elements} elements, {best * 1000:.0f} ms processor time")


if __name__ == "__main__":
    main()
