"""The sign-in token never reaches the disk: not even when the service lets
the redeem answer be cached."""
import os
import socket
import unittest

from harness import SERVICE, SERVICE_BASE_URL, DesktopTest, signin_link, wait_for


class RedeemCacheTest(DesktopTest):
    def start_cacheable_service(self):
        self.desk.spawn(["python3", SERVICE, "--log", self.desk.service_log, "--cacheable-redeem"],
                        log="service")
        port = int(SERVICE_BASE_URL.rsplit(":", 1)[1])

        def up():
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                return True
            except OSError:
                return False
        wait_for(up, what="the demo service")

    def files_holding(self, needle):
        found = []
        for folder, _, names in os.walk(self.desk.home):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            found.append(os.path.relpath(path, self.desk.home))
                except OSError:
                    pass
        return found

    def test_the_token_is_in_no_file_of_the_profile_or_the_cache(self):
        self.start_cacheable_service()
        link = signin_link()
        token = link.split("token=", 1)[1]
        app = self.desk.launch([link])
        self.desk.wait_request("/api/auth/desktop-redeem")
        wait_for(lambda: self.desk.evaluate(
            "document.getElementById('who') ? document.getElementById('who').textContent : ''",
            SERVICE_BASE_URL) == "Signed in as demo-user", what="the page to show the user signed in")
        # Another page loads and is cached meanwhile: the cache is in use.
        self.desk.evaluate("fetch('/test/probe').then(r => r.status)", SERVICE_BASE_URL)
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)
        self.assertTrue(os.path.isdir(os.path.join(self.desk.home, ".cache", "tovrelunka-rizi")))
        self.assertEqual(self.files_holding(token.encode()), [])


if __name__ == "__main__":
    unittest.main()
