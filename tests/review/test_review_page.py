"""The review page in real headless Chromium, opened from the file system:
its table, its sort and filter, one prompt's canvases, players and A/B
switch, and a console without errors."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
import wavgen  # noqa: E402

TOOL = os.environ["NUVAUDIO_TOOL"]
RECORDINGS = "/usr/share/asterisk/sounds/fr"


def chromium_binary():
    configured = os.environ.get("NUV_CHROMIUM")
    if configured:
        return configured
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    pytest.fail("no Chromium on PATH (set NUV_CHROMIUM)")


@pytest.fixture(scope="module")
def review_set():
    """Generated prompts of a few kinds and, where installed, recordings;
    converted, then reviewed."""
    root = tempfile.mkdtemp(prefix="nuv-review-")
    orig = os.path.join(root, "orig")
    os.makedirs(os.path.join(orig, "sub"))
    files = {
        "tone.wav": wavgen.wav_bytes(1, 8000, 16, frames=8001, seed=3),
        "stereo.wav": wavgen.wav_bytes(2, 16000, 16, frames=9000, seed=5),
        "sub/loud.wav": wavgen.wav_bytes(1, 8000, 16, payload=wavgen.pack_payload(
            wavgen.pcm_samples(6000, 1, 8000, 7, 1.0), 16)),
        "sub/quiet & <img src=x onerror=window.injected=1><\\script>.wav": wavgen.wav_bytes(1, 8000, 8, payload=wavgen.pack_payload(
            wavgen.pcm_samples(5000, 1, 8000, 9, 0.05), 8)),
    }
    for name, data in files.items():
        with open(os.path.join(orig, name), "wb") as f:
            f.write(data)
    for name in ("privacy-prompt.wav", "digits/5.wav", "conf-onlyperson.wav"):
        src = os.path.join(RECORDINGS, name)
        if os.path.exists(src):
            shutil.copy(src, os.path.join(orig, name.replace("/", "-")))
    conv = os.path.join(root, "conv")
    subprocess.run([TOOL, "convert", "-q", "-r", "-o", conv, orig], check=True)
    page = os.path.join(root, "page", "review.html")
    os.makedirs(os.path.dirname(page))
    subprocess.run([TOOL, "review", "-r", "-o", page, orig, "--against", conv], check=True)
    count = sum(len([f for f in fs if f.endswith(".wav")]) for _, _, fs in os.walk(orig))
    yield page, count
    shutil.rmtree(root)


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_binary()
    profile = tempfile.mkdtemp(prefix="nuv-chromium-")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,1500",
                 "--autoplay-policy=no-user-gesture-required", "--mute-audio"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = os.environ.get("NUV_CHROMEDRIVER") or shutil.which("chromedriver")
    driver = webdriver.Chrome(options=options, service=Service(driver_path))
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def column(driver, index):
    return [td.text for td in driver.find_elements(By.CSS_SELECTOR, f"#prompts tbody td:nth-child({index})")]


def snr_value(text):
    return {"\u221e": float("inf"), "\u2212\u221e": float("-inf"), "\u2014": float("-inf")}.get(text) \
        if text in ("\u221e", "\u2212\u221e", "\u2014") else float(text)


def test_review_page(review_set, browser):
    page, count = review_set
    driver = browser
    driver.get("file://" + page)
    WebDriverWait(driver, 10).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")) == count)

    # Worst SNR first, then the other way round on a click.
    snrs = [snr_value(t) for t in column(driver, 5)]
    assert snrs == sorted(snrs), snrs
    driver.find_element(By.CSS_SELECTOR, 'th[data-key="4"]').click()
    assert [snr_value(t) for t in column(driver, 5)] == sorted(snrs, reverse=True)
    driver.find_element(By.CSS_SELECTOR, 'th[data-key="0"]').click()
    names = column(driver, 1)
    assert names == sorted(names, key=lambda s: s), names
    # A name that is markup is shown as text: no element made, no script run.
    assert "sub/quiet & <img src=x onerror=window.injected=1><\\script>" in names
    assert not driver.find_elements(By.CSS_SELECTOR, "#prompts img")
    assert driver.execute_script("return window.injected === undefined")

    box = driver.find_element(By.ID, "filter")
    box.send_keys("sub/")
    assert sorted(column(driver, 1)) == sorted(n for n in names if "sub/" in n)
    box.send_keys(Keys.BACKSPACE * len("sub/"))
    WebDriverWait(driver, 5).until(lambda d: len(column(d, 1)) == count)

    # The longest prompt, so that A/B switching has room.
    durations = [float(t) for t in column(driver, 2)]
    row = driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")[durations.index(max(durations))]
    path = row.get_attribute("data-file")
    row.click()
    WebDriverWait(driver, 10).until(
        lambda d: d.find_element(By.ID, "detail").get_attribute("data-ready") == path)

    # Every canvas drawn at the device's resolution, with pixels other than
    # the background.
    drawn = driver.execute_script("""
      const out = {};
      for (const id of ["wave", "error", "spectrogram-original", "spectrogram-decoded"]) {
        const c = document.getElementById(id);
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let lit = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] !== 17 || d[i + 1] !== 17 || d[i + 2] !== 17) lit++;
        out[id] = [lit / (c.width * c.height), c.width, Math.round(c.clientWidth * devicePixelRatio)];
      }
      return out;""")
    for name, (lit, width, css_width) in drawn.items():
        assert width == css_width, name
        assert lit > (0.3 if name.startswith("spectrogram") else 0.01), (name, lit)

    # Each player holds the prompt's exact duration.
    expected = driver.execute_script("""
      const r = NUV_ROWS.find((r) => r[10] === arguments[0]); return r[1];""", path)
    WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "return ['player-a','player-b','player-d'].every((id) => document.getElementById(id).readyState >= 1)"))
    for player in ("player-a", "player-b", "player-d"):
        duration = driver.execute_script(f"return document.getElementById('{player}').duration")
        assert abs(duration - expected) < 0.002, (player, duration, expected)

    # A plays; x hands over to B at A's position, and back.
    driver.execute_script("document.getElementById('player-a').play()")
    WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "return document.getElementById('player-a').currentTime > 0.5"))
    body = driver.find_element(By.TAG_NAME, "body")
    for playing, other in (("player-a", "player-b"), ("player-b", "player-a")):
        before = driver.execute_script(f"return document.getElementById('{playing}').currentTime")
        body.send_keys("x")
        state = driver.execute_script(f"""
          const p = document.getElementById('{playing}'), o = document.getElementById('{other}');
          return [p.paused, o.paused, o.currentTime];""")
        assert state[0] and not state[1], state
        assert before <= state[2] < before + 0.3, (before, state)
        time.sleep(0.4)
    driver.execute_script("document.getElementById('player-a').pause()")

    driver.save_screenshot(os.environ.get("NUV_REVIEW_SCREENSHOT", os.path.join(os.path.dirname(page), "review.png")))
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert not errors, errors


def two_masters(tmp_path):
    """orig/a.wav and orig/b.wav, and where their conversions go."""
    orig, conv = tmp_path / "orig", tmp_path / "conv"
    os.makedirs(str(orig))
    for name, frames in (("a", 800), ("b", 900)):
        with open(str(orig / (name + ".wav")), "wb") as f:
            f.write(wavgen.wav_bytes(frames=frames))
    return orig, conv


def test_pairing_and_usage(tmp_path):
    orig, conv = two_masters(tmp_path)
    subprocess.run([TOOL, "convert", "-q", "-o", str(conv), str(orig / "a.wav")], check=True)
    page = str(tmp_path / "r.html")
    # b has no converted file: named, left out, exit 1; a is on the page.
    r = subprocess.run([TOOL, "review", "-r", "-o", page, str(orig), "--against", str(conv)],
                       capture_output=True, text=True)
    assert r.returncode == 1 and "b.wav" in r.stderr and "no converted file" in r.stderr
    with open(page) as f:
        text = f.read()
    assert '"a"' in text and '"b"' not in text
    assert os.listdir(str(tmp_path / "r.files")) == ["p00000.js"]
    # The same inputs give the same page and data.
    first = open(str(tmp_path / "r.files" / "p00000.js")).read()
    subprocess.run([TOOL, "review", "-o", page, str(orig / "a.wav"), "--against", str(conv / "a.adp")], check=True)
    assert open(page).read() == text and open(str(tmp_path / "r.files" / "p00000.js")).read() == first
    for args in ([str(orig)], [str(orig), "--against"], ["--against", str(conv)]):
        assert subprocess.run([TOOL, "review", "-r", *args], capture_output=True).returncode == 2
    assert subprocess.run([TOOL, "review", str(orig), "--against", str(conv)],
                          capture_output=True).returncode == 1  # folders need -r


def test_a_new_page_takes_its_data_folder_whole(tmp_path):
    # A page of two prompts, then one of the first alone: the second's data
    # file goes with the former folder, a file that is no prompt's data
    # stays in the folder, and no temporary is left beside the page.
    orig, conv = two_masters(tmp_path)
    subprocess.run([TOOL, "convert", "-q", "-r", "-o", str(conv), str(orig)], check=True)
    page = str(tmp_path / "r.html")
    subprocess.run([TOOL, "review", "-r", "-o", page, str(orig), "--against", str(conv)], check=True)
    assert sorted(os.listdir(str(tmp_path / "r.files"))) == ["p00000.js", "p00001.js"]
    with open(str(tmp_path / "r.files" / "notes.txt"), "w") as f:
        f.write("kept")
    subprocess.run([TOOL, "review", "-o", page, str(orig / "b.wav"), "--against", str(conv / "b.adp")],
                   check=True)
    assert sorted(os.listdir(str(tmp_path / "r.files"))) == ["notes.txt", "p00000.js"]
    assert '"b"' in open(str(tmp_path / "r.files" / "p00000.js")).read()
    assert open(str(tmp_path / "r.files" / "notes.txt")).read() == "kept"
    assert sorted(os.listdir(str(tmp_path))) == ["conv", "orig", "r.files", "r.html"]


def test_placeholder_names_and_a_page_name_that_is_no_plain_url(tmp_path, browser):
    # Names that are the template's own placeholders stay names, and a page
    # whose name holds '#', '?', '%41' and a space still loads its prompts.
    orig, conv = tmp_path / "orig", tmp_path / "conv"
    os.makedirs(str(orig))
    names = ["{{SCRIPT}}", "{{ROWS}}", "{{STYLE}}", "plain"]
    for i, name in enumerate(names):
        with open(str(orig / (name + ".wav")), "wb") as f:
            f.write(wavgen.wav_bytes(frames=4000 + 100 * i, seed=i + 1))
    subprocess.run([TOOL, "convert", "-q", "-r", "-o", str(conv), str(orig)], check=True)
    page = str(tmp_path / "page #1 ?%41.html")
    subprocess.run([TOOL, "review", "-r", "-o", page, str(orig), "--against", str(conv)], check=True)
    driver = browser
    driver.get("file://" + urllib.parse.quote(page))
    WebDriverWait(driver, 10).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")) == len(names))
    assert sorted(column(driver, 1)) == sorted(names)
    for row_index in range(len(names)):
        row = driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")[row_index]
        name = row.find_element(By.CSS_SELECTOR, "td").text
        path = row.get_attribute("data-file")
        row.click()
        WebDriverWait(driver, 10).until(
            lambda d: d.find_element(By.ID, "detail").get_attribute("data-ready") == path)
        assert driver.find_element(By.ID, "detail-name").text == name
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert not errors, errors


@pytest.fixture(scope="module")
def built_set():
    """A built set of enough prompts to scroll, two of them placeholders that
    fail under --strict --require-recordings."""
    root = tempfile.mkdtemp(prefix="nuv-review-build-")
    rows = []
    for i in range(40):
        name = "p%02d" % i
        with open(os.path.join(root, name + ".wav"), "wb") as f:
            f.write(wavgen.wav_bytes(1, 8000, 16, frames=2400 + 40 * i, seed=i + 1))
        rows.append("%s,Prompt %d,%s.wav" % (name, i, name))
    rows += ["zz_hold,Please hold,", "zz_menu,Press one,"]
    with open(os.path.join(root, "list.csv"), "w") as f:
        f.write("id,text,source\n" + "\n".join(rows) + "\n")
    page = os.path.join(root, "out", "review.html")
    result = subprocess.run([TOOL, "build", os.path.join(root, "list.csv"), "-o", os.path.join(root, "out"),
                             "--tts", "sox -n -r 8000 -c 1 -b 16 {output} synth 0.8 sine 300 vol 0.3",
                             "--require-recordings", "--strict", "--review", page], capture_output=True)
    assert result.returncode == 1 and b"2 failed: zz_hold, zz_menu" in result.stderr, result.stderr
    yield page
    shutil.rmtree(root)


def test_keyboard_scroll_and_set_status(built_set, browser):
    driver = browser
    driver.get("file://" + built_set)
    WebDriverWait(driver, 10).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")) == 42)
    driver.find_element(By.CSS_SELECTOR, 'th[data-key="0"]').click()  # by name

    # Placeholders and failures are marked in the table.
    badges = {tr.find_element(By.CSS_SELECTOR, "td").text: [b.text for b in tr.find_elements(By.CSS_SELECTOR, ".badge")]
              for tr in driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")}
    assert badges["zz_hold"][0] == "placeholder" and badges["zz_hold"][1].startswith("fails: no recording")
    assert badges["p00"] == []
    assert len(driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr.failed.placeholder")) == 2

    def in_view(element_id):
        return driver.execute_script("""
          const r = document.getElementById(arguments[0]).getBoundingClientRect();
          return r.top >= 0 && r.bottom <= window.innerHeight;""", element_id)

    # A click on the last row, far down: the detail's title comes into view.
    last = driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")[-1]
    driver.execute_script("arguments[0].scrollIntoView()", last)
    assert not in_view("detail") or driver.find_element(By.ID, "detail").get_attribute("hidden")
    last.click()
    path = last.get_attribute("data-file")
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "detail").get_attribute("data-ready") == path)
    assert in_view("detail-name"), "the detail's title is out of view"
    assert driver.find_element(By.ID, "detail-name").text == "zz_menu"
    assert driver.find_element(By.ID, "detail-status").text.startswith("placeholder; fails:")
    # A built set plays the prepared audio as A, and its master apart.
    assert driver.find_element(By.ID, "label-a").text == "A prepared"
    assert driver.find_element(By.ID, "master").is_displayed()

    # From the keyboard: down twice from the first row, then Enter.
    first = driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")[0]
    driver.execute_script("arguments[0].focus()", first)
    first.send_keys(Keys.ARROW_DOWN)
    driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    focused = driver.switch_to.active_element
    assert focused.find_element(By.CSS_SELECTOR, "td").text == "p02"
    path = focused.get_attribute("data-file")
    focused.send_keys(Keys.ENTER)
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "detail").get_attribute("data-ready") == path)
    assert driver.find_element(By.ID, "detail-name").text == "p02"
    assert in_view("detail-name")
    driver.switch_to.active_element.send_keys(Keys.END)
    assert driver.switch_to.active_element.find_element(By.CSS_SELECTOR, "td").text == "zz_menu"
    driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
    assert driver.switch_to.active_element.find_element(By.CSS_SELECTOR, "td").text == "zz_hold"
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
    assert not errors, errors
