#!/usr/bin/env python3
"""Writes an open station directory export shaped like the real one (about 1 KB per station in
JSON): every field the export carries, names with markup characters and non-ASCII letters, some
stations without url_resolved and a few stream addresses that occur twice.

    bench/make_radio_browser_export.py [--count N] [--csv] [OUTPUT]

The output defaults to standard output; the same seed gives the same bytes."""

import argparse
import csv
import json
import random
import sys
import uuid

FIELDS = [
    "changeuuid", "stationuuid", "serveruuid", "name", "url", "url_resolved", "homepage",
    "favicon", "tags", "country", "countrycode", "iso_3166_2", "state", "language",
    "languagecodes", "votes", "lastchangetime", "lastchangetime_iso8601", "codec", "bitrate",
    "hls", "lastcheckok", "lastchecktime", "lastchecktime_iso8601", "lastcheckoktime",
    "lastcheckoktime_iso8601", "lastlocalchecktime", "lastlocalchecktime_iso8601",
    "clicktimestamp", "clicktimestamp_iso8601", "clickcount", "clicktrend", "ssl_error",
    "geo_lat", "geo_long", "has_extended_info",
]
WORDS = ["Radio", "FM", "Jazz", "Rock & Roll", "Klassik", "Música", "Café", "Nord", "Łódź",
         "Ölfeld", "Hits", "<Live>", "Talk", "Indie", "Oldies", "Ραδιόφωνο", "Радио", "1"]
TAGS = ["jazz", "rock", "news", "talk", "pop", "classical", "electronic", "80s", "college"]
COUNTRIES = [("Germany", "DE", "german", "de"), ("France", "FR", "french", "fr"),
             ("United States Of America", "US", "english", "en"), ("Poland", "PL", "polish", "pl"),
             ("Brazil", "BR", "portuguese", "pt"), ("Greece", "GR", "greek", "el")]


def station(rng, number):
    host = "stream%d.example-radio.org" % number
    url = "http://%s:8000/live" % host
    if number % 97 == 5:
        url = "http://stream%d.example-radio.org:8000/live" % (number - 5)  # a duplicate
    resolved = "" if number % 10 == 3 else url + "-128.mp3"
    country, code, language, language_code = COUNTRIES[number % len(COUNTRIES)]
    stamp = "2024-%02d-%02d %02d:%02d:%02d" % (1 + number % 12, 1 + number % 28, number % 24,
                                               number % 60, (number * 7) % 60)
    iso = stamp.replace(" ", "T") + "Z"
    return {
        "changeuuid": str(uuid.UUID(int=rng.getrandbits(128))),
        "stationuuid": str(uuid.UUID(int=rng.getrandbits(128))),
        "serveruuid": str(uuid.UUID(int=rng.getrandbits(128))),
        "name": " ".join(rng.choice(WORDS) for _ in range(1 + number % 4)) + " %d" % number,
        "url": url,
        "url_resolved": resolved,
        "homepage": "https://www.example-radio.org/stations/%d" % number,
        "favicon": "https://www.example-radio.org/stations/%d/favicon.png" % number,
        "tags": ",".join(rng.sample(TAGS, 1 + number % 3)),
        "country": country, "countrycode": code, "iso_3166_2": "", "state": "",
        "language": language, "languagecodes": language_code,
        "votes": rng.randrange(5000), "lastchangetime": stamp, "lastchangetime_iso8601": iso,
        "codec": "MP3", "bitrate": rng.choice([0, 64, 128, 192, 320]), "hls": 0,
        "lastcheckok": 1, "lastchecktime": stamp, "lastchecktime_iso8601": iso,
        "lastcheckoktime": stamp, "lastcheckoktime_iso8601": iso,
        "lastlocalchecktime": stamp, "lastlocalchecktime_iso8601": iso,
        "clicktimestamp": stamp, "clicktimestamp_iso8601": iso,
        "clickcount": rng.randrange(100), "clicktrend": rng.randrange(-5, 5), "ssl_error": 0,
        "geo_lat": None if number % 2 else 52.52, "geo_long": None if number % 2 else 13.405,
        "has_extended_info": False,
    }


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--count", type=int, default=50000)
    arguments.add_argument("--csv", action="store_true", help="the CSV export instead of JSON")
    arguments.add_argument("output", nargs="?")
    options = arguments.parse_args()
    rng = random.Random(20240101)
    stations = [station(rng, number) for number in range(options.count)]
    out = open(options.output, "w", encoding="utf-8", newline="") if options.output else sys.stdout
    with out:
        if options.csv:
            writer = csv.DictWriter(out, fieldnames=FIELDS, lineterminator="\r\n")
            writer.writeheader()
            for record in stations:
                writer.writerow({k: ("" if v is None else str(v).lower() if isinstance(v, bool)
                                     else v) for k, v in record.items()})
        else:
            json.dump(stations, out, ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    main()
