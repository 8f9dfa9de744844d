#!/usr/bin/env python3
"""link_rule.py on small trees of its own: what it must refuse and what it must let by."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "link_rule.py")


class LinkRule(unittest.TestCase):
    def check(self, files, targets):
        """Runs the check on `files` (path -> text) and `targets` (name -> (folder,
        sources, links, interface links)); returns its exit code and output."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            table = os.path.join(root, "link_rule.txt")
            with open(table, "w", encoding="utf-8") as out:
                for name, (folder, sources, links, interface) in targets.items():
                    out.write(f"target\t{name}\tSTATIC_LIBRARY\t{os.path.join(root, folder)}\n")
                    out.write("\t".join(["sources", name, *sources]) + "\n")
                    out.write("\t".join(["links", name, *links]) + "\n")
                    out.write("\t".join(["interface", name, *interface]) + "\n")
            run = subprocess.run([sys.executable, CHECK, table, root], capture_output=True,
                                 text=True, check=False)
            return run.returncode, run.stdout

    # low/ is included by top/ through mid/; low has a header-only part too.
    FILES = {
        "src/low/low.h": "#pragma once\n",
        "src/low/low.cpp": '#include "low/low.h"\n',
        "src/low/only_header.h": "#pragma once\n",
        "src/mid/mid.h": "#pragma once\n",
        "src/mid/mid.cpp": '#include "mid/mid.h"\n#include "low/low.h"\n',
        "src/top/top.cpp": '#include "mid/mid.h"\n#include "low/only_header.h"\n',
    }

    def targets(self, mid_to_low, top_links=("mid",)):
        return {
            "low": ("src/low", ["low.cpp"], [], []),
            "mid": ("src/mid", ["mid.cpp"], ["low"], mid_to_low),
            "top": ("src/top", ["top.cpp"], list(top_links), []),
        }

    def test_a_public_link_carries_the_headers_on(self):
        code, out = self.check(self.FILES, self.targets(mid_to_low=["low"]))
        self.assertEqual(code, 0, out)

    def test_a_private_link_does_not(self):
        code, out = self.check(self.FILES, self.targets(mid_to_low=["$<LINK_ONLY:low>"]))
        self.assertEqual(code, 1, out)
        self.assertIn("src/top/top.cpp: includes low/only_header.h (low), which top", out)

    def test_an_unlinked_library_header_is_refused_and_a_direct_link_cures_it(self):
        code, out = self.check(self.FILES, self.targets(mid_to_low=[], top_links=("mid",)))
        self.assertEqual(code, 1, out)
        code, out = self.check(self.FILES, self.targets(mid_to_low=[], top_links=("mid", "low")))
        self.assertEqual(code, 0, out)

    def test_a_header_answers_to_its_own_library_not_to_its_includer(self):
        # mid's header reaches into low, which mid does not link: the header is mid's.
        files = dict(self.FILES)
        files["src/mid/mid.h"] = '#pragma once\n#include "low/low.h"\n'
        targets = self.targets(mid_to_low=[], top_links=("mid", "low"))
        targets["mid"] = ("src/mid", ["mid.cpp"], [], [])
        files["src/mid/mid.cpp"] = '#include "mid/mid.h"\n'
        code, out = self.check(files, targets)
        self.assertEqual(code, 1, out)
        self.assertIn("src/mid/mid.h: includes low/low.h (low), which mid does not link", out)


if __name__ == "__main__":
    unittest.main()
