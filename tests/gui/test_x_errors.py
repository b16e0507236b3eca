"""An X error never ends the program: Xlib's default handler exits with
status 1 on the first one (as the web engine's X11 screen capturer met them
under Xwayland: BadMatch on X_GetImage), while the program's handler writes a
line for each of the first few and lets the process go on. The probe makes
the errors on a connection of its own, as the engine does."""
import os
import unittest

from harness import BUILD, DesktopTest, run

PROBE = os.path.join(BUILD, "bin", "x_error_probe")
LOGGED = 8  # lines the handler writes at most (shell/src/lib/x_errors.cc)


class XErrorTest(DesktopTest):
    def probe(self, *args):
        return run([PROBE, *args], env=self.desk.env, check=False)

    def test_default_handler_ends_the_process(self):
        # The fault the handler is there for: without it, the first error is the end.
        r = self.probe("1")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("BadMatch", r.stderr)
        self.assertIn("X_GetImage", r.stderr)
        self.assertNotIn("alive", r.stdout)

    def test_program_handler_logs_and_goes_on(self):
        for count in (1, LOGGED + 12):
            with self.subTest(count=count):
                r = self.probe("--handler", str(count))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.strip(), "alive errors=%d" % count)
                lines = r.stderr.splitlines()
                # Error 8 is BadMatch, request 73 X_GetImage.
                self.assertEqual(len(lines), min(count, LOGGED), r.stderr)
                self.assertTrue(all(line.startswith("X error 8 (request 73.0,") for line in lines), r.stderr)
                if count > LOGGED:
                    self.assertIn("further X errors are ignored", lines[-1])


if __name__ == "__main__":
    unittest.main()
