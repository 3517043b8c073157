#!/usr/bin/env python3
"""Turns an unpacked @openstreetmap/id-tagging-schema package into the
tables of data/presets/ (see data/presets/README.md for their columns).

    make-presets.py PACKAGE_DIR OUT_DIR VERSION

The output is sorted and depends on nothing but the package, so that a
regenerated table differs from the committed one only where the schema does.
"""
import json
import os
import sys

# Garmin's TYP language codes and the iD locales whose texts stand for each.
# Code 0x00 is the TYP's language-neutral label: it is matched against every
# locale and needs none of its own.
LANGUAGES = [
    (0x01, "fr", "French"), (0x02, "de", "German"), (0x03, "nl", "Dutch"),
    (0x04, "en", "English"), (0x05, "it", "Italian"), (0x06, "fi", "Finnish"),
    (0x07, "sv", "Swedish"), (0x08, "es", "Spanish"), (0x09, "eu", "Basque"),
    (0x0a, "ca", "Catalan"), (0x0b, "gl", "Galician"), (0x0c, "cy", "Welsh"),
    (0x0d, "ga", "Gaelic"), (0x0e, "da", "Danish"), (0x0f, "nb", "Norwegian"),
    (0x10, "pt", "Portuguese"), (0x11, "sk", "Slovak"), (0x12, "cs", "Czech"),
    (0x13, "hr", "Croatian"), (0x14, "hu", "Hungarian"), (0x15, "pl", "Polish"),
    (0x16, "tr", "Turkish"), (0x17, "el", "Greek"), (0x18, "sl", "Slovenian"),
    (0x19, "ru", "Russian"), (0x1a, "et", "Estonian"), (0x1b, "lv", "Latvian"),
    (0x1c, "ro", "Romanian"), (0x1d, "sq", "Albanian"), (0x1e, "bs", "Bosnian"),
    (0x1f, "lt", "Lithuanian"), (0x20, "sr", "Serbian"), (0x21, "mk", "Macedonian"),
    (0x22, "bg", "Bulgarian"),
]

# Field types whose options are values of one key, and so can be chosen by
# a word of a label ("feuillus" for leaf_type=broadleaved).
OPTION_FIELDS = {"combo", "radio", "typeCombo"}

GEOMETRIES = {"point", "vertex", "line", "area", "relation"}


def clean(text):
    """One line of text, or None for what cannot be matched as a label."""
    if not isinstance(text, str):
        return None
    text = " ".join(text.split())
    if not text or "{" in text:  # "{preset}" placeholders name another text
        return None
    return text.replace("|", "/")


def texts(values):
    if isinstance(values, str):  # some translations still join by commas
        values = values.split(",")
    out = []
    for value in values or []:
        value = clean(value)
        if value and value not in out:
            out.append(value)
    return out


def tags_text(tags):
    parts = []
    for key, value in sorted(tags.items()):
        if any(c in key + value for c in "=;\t\n"):
            sys.exit(f"make-presets: cannot write the tag {key}={value}")
        parts.append(f"{key}={value}")
    return ";".join(parts)


def load(package, name):
    with open(os.path.join(package, "dist", name), encoding="utf-8") as f:
        return json.load(f)


def main():
    package, out, version = sys.argv[1:4]
    presets = load(package, "presets.json")
    fields = load(package, "fields.json")
    locales = {}
    for _, locale, _ in LANGUAGES:
        locales[locale] = load(package, f"translations/{locale}.json")[locale]["presets"]

    header = f"# iD tagging schema {version} (ISC licence, LICENSE.md); written by scripts/make-presets\n"

    with open(os.path.join(out, "languages.tsv"), "w", encoding="utf-8") as f:
        f.write(header + "code\tlocale\tlanguage\n")
        for code, locale, language in LANGUAGES:
            f.write(f"0x{code:02x}\t{locale}\t{language}\n")

    used_fields = set()
    written = set()
    with open(os.path.join(out, "presets.tsv"), "w", encoding="utf-8") as f:
        f.write(header + "id\ttags\tgeometry\tsearchable\toption_keys\n")
        for pid in sorted(presets):
            preset = presets[pid]
            geometry = [g for g in preset.get("geometry", []) if g in GEOMETRIES]
            if pid.startswith("@") or not preset.get("tags") or not geometry:
                continue  # "@templates/" are parts of other presets' fields
            own = [x for x in preset.get("fields", []) if isinstance(x, str) and not x.startswith("{")]
            own = [x for x in own if x in fields and fields[x].get("type") in OPTION_FIELDS and fields[x].get("key")]
            used_fields.update(own)
            written.add(pid)
            searchable = 0 if preset.get("searchable") is False else 1
            keys = sorted(set(fields[x]["key"] for x in own))
            f.write(f"{pid}\t{tags_text(preset['tags'])}\t{','.join(geometry)}\t{searchable}\t{','.join(keys)}\n")

    with open(os.path.join(out, "texts.tsv"), "w", encoding="utf-8") as f:
        f.write(header + "id\tlocale\tname\taliases\tterms\n")
        rows = []
        for locale, strings in locales.items():
            for pid, entry in strings.get("presets", {}).items():
                if pid not in written:
                    continue
                name = clean(entry.get("name"))
                aliases = texts(entry.get("aliases"))
                terms = texts(entry.get("terms"))
                if name or aliases or terms:
                    rows.append((pid, locale, name or "", "|".join(aliases), "|".join(terms)))
        for row in sorted(rows):
            f.write("\t".join(row) + "\n")

    with open(os.path.join(out, "options.tsv"), "w", encoding="utf-8") as f:
        f.write(header + "key\tvalue\tlocale\tlabel\n")
        rows = []
        for fid in sorted(used_fields):
            key = fields[fid]["key"]
            for locale, strings in locales.items():
                options = strings.get("fields", {}).get(fid, {}).get("options", {})
                for value, label in options.items():
                    if isinstance(label, dict):  # {title, description}
                        label = label.get("title")
                    label = clean(label)
                    if label and ";" not in value and "\t" not in value:
                        rows.append((key, value, locale, label))
        for row in sorted(set(rows)):
            f.write("\t".join(row) + "\n")


main()
