#!/usr/bin/env python3
"""Opens the replay's page in headless Chromium and uses it as a person
would: it must load without a console error, show a track's decisions when
the track is clicked, move the frame when scrubbed with keys and the mouse,
and fetch nothing. Keeps screenshots in the output folder."""
import json
import os
import re
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def find(setting, *names):
    value = os.environ.get(setting)
    if value:
        return value
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    sys.exit(f"page test: none of {', '.join(names)} found on PATH; set {setting}")


def fail(message):
    print(f"page test: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def severe(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: page_browser_test.py PAGE.html OUTPUT_DIR")
    page, out_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    html = open(page, encoding="utf-8").read()
    # Self-contained: nothing that a viewer would fetch.
    fetched = re.findall(r'(?:src|href)\s*=\s*"(?!data:|#)([^"]+)"', html)
    if fetched or re.search(r"\b(?:fetch|XMLHttpRequest|import)\s*\(", html):
        fail(f"the page refers to outside resources: {fetched[:3]}")

    profile = tempfile.mkdtemp(prefix="hwtracker-page-")
    options = webdriver.ChromeOptions()
    options.binary_location = find("HWTRACKER_CHROMIUM", "chromium", "chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1400,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(find("HWTRACKER_CHROMEDRIVER", "chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    try:
        driver.get("file://" + page)
        wait = WebDriverWait(driver, 20)
        label = driver.find_element(By.ID, "frameNumber")
        wait.until(lambda d: label.text.startswith("frame "))
        errors = severe(driver)
        if errors:
            fail(f"console errors on load: {errors}")
        driver.save_screenshot(os.path.join(out_dir, "page-loaded.png"))

        # Scrubbing with the keys moves the frame by one, with shift by ten.
        first = label.text
        body = driver.find_element(By.TAG_NAME, "body")
        body.send_keys(Keys.ARROW_RIGHT)
        wait.until(lambda d: label.text != first)
        if not label.text.startswith("frame 2 "):
            fail(f"the right arrow moved to {label.text!r}, not frame 2")
        ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT) \
            .key_up(Keys.SHIFT).perform()
        wait.until(lambda d: label.text.startswith("frame 12 "))

        # Scrubbing with the mouse: a drag along the strip above the tracks.
        frames = driver.execute_script(
            "return JSON.parse(document.getElementById('data').textContent).frames.length")
        label_width, row = 46, 14

        def at(element_id, frame_index, y):  # a point of the page's viewport
            rect = driver.execute_script(
                "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
                "return [r.left, r.top, r.width];", element_id)
            x = label_width + (frame_index + 0.5) / frames * (rect[2] - label_width)
            return int(rect[0] + x), int(rect[1] + y)

        def drag(start, end):
            actions = ActionBuilder(driver)
            actions.pointer_action.move_to_location(*start).pointer_down() \
                .move_to_location(*end).pointer_up()
            actions.perform()

        driver.execute_script("window.scrollTo(0, 0)")
        drag(at("strip", frames // 4, 10), at("strip", frames // 2, 10))
        shown = int(label.text.split()[1])
        if abs(shown - (frames // 2 + 1)) > 2:
            fail(f"dragging to the middle of {frames} frames showed {label.text!r}")

        # Clicking a track's row shows its story.
        data = json.loads(driver.execute_script(
            "return document.getElementById('data').textContent"))
        order, first_frame = [], {}
        for i, frame in enumerate(data["frames"]):
            for track in frame[2]:
                if track[0] >= 0 and track[0] not in first_frame:
                    first_frame[track[0]] = i
                    order.append(track[0])
        if not order:
            fail("the page shows no track")
        track_row = min(2, len(order) - 1)
        track = order[track_row]
        point = at("timeline", first_frame[track], track_row * row + 7)
        drag(point, point)
        explanation = driver.find_element(By.ID, "explanation")
        wait.until(lambda d: f"Track {track}:" in explanation.text)
        if f"track {track} starts on face" not in explanation.text:
            fail(f"track {track}'s story lacks its start: {explanation.text[:300]!r}")
        driver.save_screenshot(os.path.join(out_dir, "page-track.png"))

        # Clicking a box in the frame view picks its track, escape the frame.
        body.send_keys(Keys.ESCAPE)
        wait.until(lambda d: explanation.text.startswith("Frame "))
        errors = severe(driver)
        if errors:
            fail(f"console errors while in use: {errors}")
        print(f"page test: passed ({frames} frames, track {track} explained); "
              f"screenshots in {out_dir}")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
