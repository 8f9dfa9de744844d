#!/usr/bin/env python3
"""The link rule: a file may include a header only of its own target or of a library the
target links, directly or through a library's public links. A header belongs to the target
that compiles the .cpp of the same name beside it; a header without one, to the targets
with sources in its folder. Reads the build's link_rule.txt (cmake/link_rule.cmake) and
prints each include that breaks the rule.

Usage: link_rule.py BUILD_DIR/link_rule.txt SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:([^>]+)>$")


def read_targets(path):
    targets = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            kind, name, *values = line.rstrip("\n").split("\t")
            values = [value for value in values if value]
            target = targets.setdefault(name, {})
            if kind == "target":
                target["type"], target["dir"] = values
            else:
                target[kind] = values
    return targets


def closure(targets, name):
    """What a target may use: itself, what it links, and their public links in turn."""
    usable = {name}
    pending = [link for link in targets[name].get("links", []) if link in targets]
    while pending:
        library = pending.pop()
        if library in usable:
            continue
        usable.add(library)
        for link in targets[library].get("interface", []):
            if not LINK_ONLY.match(link) and link in targets:
                pending.append(link)
    return usable


def main():
    table, source_dir = sys.argv[1], os.path.realpath(sys.argv[2])
    targets = read_targets(table)
    compiled = {}  # source file -> targets compiling it
    folders = {}  # folder -> targets with a source in it
    for name, target in targets.items():
        for source in target.get("sources", []):
            path = os.path.realpath(os.path.join(target["dir"], source))
            if not path.startswith(source_dir + os.sep):
                continue  # generated in the build tree
            compiled.setdefault(path, set()).add(name)
            folders.setdefault(os.path.dirname(path), set()).add(name)

    def owners(header):
        if header in compiled:
            return compiled[header]  # listed by a target (a header-only library's)
        beside = os.path.splitext(header)[0] + ".cpp"
        return compiled.get(beside) or folders.get(os.path.dirname(header), set())

    def resolve(including, included):
        for base in (os.path.dirname(including), os.path.join(source_dir, "src")):
            path = os.path.realpath(os.path.join(base, included))
            if os.path.isfile(path):
                return path
        return None  # generated, or a stand-in outside the project's folders

    def includes(path):
        """The project's headers a file includes, each with the name it is included by."""
        with open(path, encoding="utf-8", errors="replace") as source:
            names = INCLUDE.findall(source.read())
        found = [(included, resolve(path, included)) for included in names]
        return [(included, header) for included, header in found if header is not None]

    # Every file a target compiles, and every header they reach, with the targets whose
    # rule it follows: its own target's for a source, its owners' for a header.
    checked = {path: set(names) for path, names in compiled.items()}
    included_by = {}
    pending = list(checked)
    while pending:
        path = pending.pop()
        included_by[path] = includes(path)
        for _, header in included_by[path]:
            if header not in checked:
                checked[header] = set(owners(header))
                pending.append(header)

    usable = {name: closure(targets, name) for name in targets}
    broken = []
    for path in sorted(checked):
        for included, header in included_by[path]:
            header_owners = owners(header)
            if not header_owners:
                continue  # a header of no target (a stand-in for another platform's)
            for name in sorted(checked[path]):
                if not usable[name] & header_owners:
                    broken.append((os.path.relpath(path, source_dir), included, name,
                                   ", ".join(sorted(header_owners))))
    for path, included, name, header_owners in broken:
        print(f"{path}: includes {included} ({header_owners}), which {name} does not link")
    files = len(checked)
    if broken:
        print(f"link_rule: {len(broken)} includes break the rule, in {files} files")
        return 1
    print(f"link_rule: {files} files include only what their targets link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
