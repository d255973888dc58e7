#!/usr/bin/env python3
"""The layer check on small trees of its own: what it must let through and what it must stop."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import check_layers  # noqa: E402


def run_on(files):
    """Writes `files` (path under src -> the files it includes) and runs the check on them."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write("#pragma once\n#include <cstdint>\n")
                # A name written with its brackets ("<a/b.h>") is included as written.
                out.writelines(
                    f"#include {name}\n" if name.startswith("<") else f'#include "{name}"\n'
                    for name in includes
                )
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = check_layers.check(root)
        return code, out.getvalue() + err.getvalue()


# A tree in which every arrow runs down.
GOOD = {
    "platform/core/clock.h": [],
    "platform/core/clock.cpp": ["platform/core/clock.h"],
    "settings/record.h": [],
    "settings/record.cpp": ["settings/record.h", "platform/core/clock.h"],
    "toolkit/keys.cpp": ["settings/record.h"],
    "modes/mode.cpp": ["toolkit/keys.h", "serial/uart.h"],
    "toolkit/keys.h": [],
    "serial/uart.h": ["platform/core/clock.h"],
    "shell/menu.cpp": ["modes/mode.h"],
    "modes/mode.h": [],
    "platform/host/serial/tty.cpp": ["platform/core/clock.h", "capture/frames.h"],
    "capture/frames.h": [],
    "app/main.cpp": ["shell/menu.h", "platform/host/serial/tty.h"],
    "shell/menu.h": [],
    "platform/host/serial/tty.h": [],
}

# The host's folders, one file each, every include allowed.
HOST = {
    "platform/host/process/wait.h": ["platform/core/clock.h"],
    "platform/host/terminal/renderer.h": ["platform/host/process/wait.h", "capture/frames.h"],
    "platform/host/serial/line.h": ["platform/host/process/wait.h"],
    "platform/host/output/writer.h": ["platform/host/process/wait.h", "platform/core/clock.h"],
    "platform/host/session/session.cpp": [
        "platform/host/terminal/renderer.h", "platform/host/serial/line.h",
        "platform/host/output/writer.h", "platform/host/process/wait.h"],
    "app/binding.cpp": ["platform/host/session/session.h", "platform/host/serial/line.h"],
    "platform/host/session/session.h": [],
}


class LayerCheck(unittest.TestCase):
    def test_a_tree_whose_arrows_all_run_down_passes_with_its_summary(self):
        code, output = run_on(GOOD)
        self.assertEqual(code, 0, output)
        self.assertIn("9 nodes, 10 edges", output)
        self.assertIn("no circle", output)

    def test_forbidden_includes_fail_naming_the_file_and_line(self):
        cases = [
            ("toolkit/keys.h", ["modes/mode.h"], "toolkit/keys.h:3"),  # up one layer
            ("settings/record.h", ["shell/menu.h"], "settings/record.h:3"),  # up several
            ("modes/mode.h", ["platform/host/serial/tty.h"], "modes/mode.h:3"),  # host from logic
            ("platform/host/serial/tty.h", ["settings/record.h"], "platform/host/serial/tty.h:3"),
            ("capture/frames.h", ["platform/core/clock.h"], "capture/frames.h:3"),
            ("platform/core/clock.h", ["serial/uart.h"], "platform/core/clock.h:3"),
            ("serial/uart.h", ["<shell/menu.h>"], "serial/uart.h:3"),  # the compiler finds it too
        ]
        for path, includes, where in cases:
            with self.subTest(path=path):
                code, output = run_on({**GOOD, path: includes})
                self.assertEqual(code, 1, output)
                self.assertIn(where, output)

    def test_a_circle_inside_one_layer_fails_naming_its_files(self):
        tree = {**GOOD, "modes/page.h": ["modes/mode.h"], "modes/mode.cpp": ["modes/page.h"]}
        code, output = run_on(tree)
        self.assertEqual(code, 1, output)
        self.assertIn("circle of files: modes/mode <-> modes/page", output)

    def test_a_header_and_its_source_are_one_node(self):
        tree = {**GOOD, "toolkit/keys.h": ["toolkit/keys.h"]}
        code, output = run_on(tree)
        self.assertEqual(code, 0, output)

    def test_a_file_outside_the_layers_or_an_unknown_include_fails(self):
        for extra in ({"console/keys.h": []}, {"modes/mode.h": ["modes/missing.h"]}):
            with self.subTest(extra=extra):
                code, output = run_on({**GOOD, **extra})
                self.assertEqual(code, 1, output)

    def test_the_host_folders_pass_with_what_each_may_include(self):
        code, output = run_on({**GOOD, **HOST})
        self.assertEqual(code, 0, output)
        self.assertIn("platform/host: process (1), terminal (1), serial (2)", output)

    def test_the_host_folders_include_no_other_than_their_rules_name(self):
        cases = [
            ("platform/host/terminal/renderer.h", "platform/host/serial/line.h"),
            ("platform/host/serial/line.h", "platform/host/terminal/renderer.h"),
            ("platform/host/output/writer.h", "platform/host/serial/line.h"),
            ("platform/host/output/writer.h", "platform/host/terminal/renderer.h"),
            ("platform/host/process/wait.h", "platform/host/serial/line.h"),
            ("platform/host/process/wait.h", "platform/host/output/writer.h"),
            ("platform/host/serial/line.h", "platform/host/session/session.h"),
            ("platform/host/serial/line.h", "settings/record.h"),
        ]
        for path, target in cases:
            with self.subTest(path=path, target=target):
                code, output = run_on({**GOOD, **HOST, path: HOST[path] + [target]})
                self.assertEqual(code, 1, output)
                self.assertIn(f"{path}:", output)

    def test_a_file_of_the_host_outside_its_folders_fails(self):
        code, output = run_on({**GOOD, **HOST, "platform/host/loose.h": []})
        self.assertEqual(code, 1, output)
        self.assertIn("platform/host/loose: in no folder of the host", output)

    def test_an_allowed_edge_is_reported_and_does_not_fail(self):
        tree = {**GOOD, "platform/host/session/console.cpp": ["shell/startup.h"],
                "shell/startup.h": []}
        edge = ("platform/host/session/console", "shell/startup")
        with mock.patch.dict(check_layers.ALLOWED, {edge: "composition root in platform/host"}):
            code, output = run_on(tree)
        self.assertEqual(code, 0, output)
        self.assertIn("known upward include", output)
        code, output = run_on(tree)  # and without the allowance it fails
        self.assertEqual(code, 1, output)
        self.assertIn("platform/host/session/console.cpp:3", output)


if __name__ == "__main__":
    unittest.main()
