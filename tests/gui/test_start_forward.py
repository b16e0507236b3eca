"""The start page's forward is carried out by the program; a load the
program starts from the start page (its forward, a sign-in link's redeem)
reaches the service exactly once and ends where it should, whatever the
start page's own forward does meanwhile."""
import json
import os
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, page_gone_errors, signin_link, wait_for

REDEEM = "/api/auth/desktop-redeem"

# The service holds its answers to the paths in "held" until the test lets
# them go, so the program's load waits at that step for as long as the test
# needs: the window between the program's load and the service page's commit
# is held open.
CASES = [
    # name, held paths, a sign-in link handed over, the page forwards meanwhile, where the window ends
    ("the program's forward, the page forwards again", ("/",), False, True, "/"),
    ("a redeem on its way, the page forwards", ("/", "/room"), True, True, "/room"),
    ("a redeem replaces the program's forward", ("/",), True, False, "/room"),
]


class StartForwardTest(DesktopTest):
    def window_target(self):
        return wait_for(lambda: next((t for t in self.desk.page_targets() if t.get("type") == "page"), None),
                        what="the window's page")

    def forward_from_start_page(self):
        """Runs the start page's own forward in the start page, while the
        program's load is on its way. With a user gesture the engine takes
        it at once, as it takes the page's timed forward once the program's
        load has its answer and waits for its new page process."""
        target = self.window_target()
        self.assertEqual(self.desk.evaluate_in(target, "location.protocol"), "tovrelunka-app:",
                         "the window no longer shows the start page")
        self.desk.evaluate_in(target, "location.replace(%s); true" % json.dumps(SERVICE_BASE_URL + "/"),
                              user_gesture=True)

    def held_requests(self, held):
        return sum(1 for r in self.desk.requests() if r["path"] in held)

    def settled_document(self):
        """The address of the service document the window ends on."""
        check = ("document.readyState === 'complete' && location.origin === %s ? location.href : null"
                 % json.dumps(SERVICE_BASE_URL))

        def current():
            try:
                return self.desk.evaluate_in(self.window_target(), check, timeout=10)
            except page_gone_errors():  # navigating: ask the next document
                return None
        return wait_for(current, timeout=60, what="a service document in the window")

    def test_loads_from_the_start_page(self):
        for name, held, link, forward, ends in CASES:
            with self.subTest(name):
                self.run_case(held, link, forward, ends)

    def run_case(self, held, link, forward, ends):
        service = self.desk.start_service(hold=held)
        app = None
        try:
            address = signin_link() if link else None
            app = self.desk.launch()
            self.desk.main_window()
            # The program's forward is on its way: the service holds its "/".
            self.desk.wait_request("/")
            if link:
                later = self.desk.launch([address], log="later")
                self.assertEqual(later.wait(timeout=30), 0)
                self.desk.wait_request(REDEEM)
                if "/room" in held:
                    self.desk.wait_request("/room")
            if forward:
                before = self.held_requests(held)
                self.forward_from_start_page()
                # The program has dealt with the forward: a new request for a
                # held path (the program's load resumed, or the forward let
                # through) reaches the service.
                wait_for(lambda: self.held_requests(held) > before, what="the load after the page's forward")
            for path in held:
                self.desk.release(path)
            self.assertEqual(self.settled_document(), SERVICE_BASE_URL + ends)
            redeems = [r for r in self.desk.requests() if r["path"] == REDEEM]
            self.assertEqual(len(redeems), 1 if link else 0, redeems)
            if link:
                self.assertEqual(self.desk.evaluate("document.getElementById('who').textContent",
                                                    SERVICE_BASE_URL + ends), "Signed in as demo-user")
            self.desk.close_window()
            self.assertEqual(app.wait(timeout=30), 0)
        finally:
            # The next case starts afresh: no running copy, service or log.
            for process in (app, service):
                if process is not None and process.poll() is None:
                    process.terminate()
                    process.wait(timeout=30)
            if os.path.exists(self.desk.service_log):
                os.remove(self.desk.service_log)

if __name__ == "__main__":
    unittest.main()
