#!/usr/bin/python3
"""Prints what pefile reads of a PE file as JSON: warnings, sections, resources, version info."""
import hashlib
import json
import sys

import pefile


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def main(path):
    pe = pefile.PE(path)
    out = {
        # Less the guess about how much of the file is zero bytes.
        "warnings": [w for w in pe.get_warnings() if not w.startswith("Byte 0x")],
        "sizeOfImage": pe.OPTIONAL_HEADER.SizeOfImage,
        "checksum": pe.OPTIONAL_HEADER.CheckSum,
        "checksumOk": pe.OPTIONAL_HEADER.CheckSum == 0 or pe.verify_checksum(),
        "sections": [],
        "resources": [],
        "versions": [],
    }
    for s in pe.sections:
        out["sections"].append({
            "name": s.Name.rstrip(b"\0").decode(), "va": s.VirtualAddress, "vsize": s.Misc_VirtualSize,
            "raw": s.PointerToRawData, "rawSize": s.SizeOfRawData})
    versionLanguages = []
    rsrc = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in rsrc.entries if rsrc else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                out["resources"].append({
                    "type": t.id if t.name is None else str(t.name), "name": n.id if n.name is None else str(n.name),
                    "lang": lang.id, "size": lang.data.struct.Size, "md5": hashlib.md5(data).hexdigest()})
                if t.id == pefile.RESOURCE_TYPE["RT_VERSION"]:
                    versionLanguages.append(lang.id)
    fixed = getattr(pe, "VS_FIXEDFILEINFO", [])
    infos = getattr(pe, "FileInfo", [])
    for i, lang in enumerate(versionLanguages):
        v = {"lang": lang, "fixed": None, "strings": {}}
        if i < len(fixed):
            f = fixed[i]
            v["fixed"] = [f.FileVersionMS, f.FileVersionLS, f.ProductVersionMS, f.ProductVersionLS]
        if i < len(infos):
            for info in infos[i]:
                for table in getattr(info, "StringTable", []):
                    v["strings"][text(table.LangID)] = {text(k): text(val) for k, val in table.entries.items()}
        out["versions"].append(v)
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
