"""The npm package's module and the converter page in real headless Chromium.

The module, served on the loopback as a web site serves it, converts test
signals in every mode byte for byte as the native tool does. The converter
page, opened from the file system with nothing beside it, takes WAV files
(chosen and dropped), converts them in the chosen mode, offers the
containers to download (the very bytes of the native tool) and switches A/B
between the original and the decoded file at the same position.

Run: NUV_NPM_DIR=... NUV_CONVERT_PAGE=.../convert.html NUVAUDIO_TOOL=... pytest tests/js/test_browser.py
"""

import base64
import functools
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "review"))
from test_review_page import browser  # noqa: E402,F401  (the Chromium fixture)

TOOL = os.environ["NUVAUDIO_TOOL"]
NPM_DIR = os.environ["NUV_NPM_DIR"]
PAGE = os.environ["NUV_CONVERT_PAGE"]
MODES = [0, 1, 2, 3, 4, 5, 13]
RECORDING = "/usr/share/asterisk/sounds/fr/privacy-prompt.wav"

TEST_PAGE = """<!DOCTYPE html><meta charset="utf-8"><link rel="icon" href="data:,"><title>module</title>
<script type="module">
import * as nuv from '/npm/nuvaudio.js';
import { wav, signal } from '/wav.mjs';
const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
  .map((b) => b.toString(16).padStart(2, '0')).join('');
const b64 = (bytes) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
try {
  await nuv.init();
  const out = [];
  for (const [channels, rate, frames] of [[1, 8000, 8000], [2, 16000, 3001]]) {
    const input = wav(channels, rate, 16, signal(frames, channels, rate, frames));
    const modes = {};
    for (const mode of %s) {
      const adp = nuv.convert(input, { mode });
      modes[mode] = [await hex(adp), await hex(nuv.convert(adp))];
    }
    out.push({ wav: b64(input), modes });
  }
  window.results = out;
  window.simd = nuv.simd();
} catch (error) {
  window.results = String(error.stack || error);
}
</script>""" % MODES


def sha(data):
    return hashlib.sha256(data).hexdigest()


def native(tmp, name, data, mode):
    """The native tool's container and decoded WAV for `data` in `mode`."""
    src = os.path.join(tmp, name + ".wav")
    with open(src, "wb") as f:
        f.write(data)
    out = os.path.join(tmp, "%s-%d" % (name, mode))
    subprocess.run([TOOL, "convert", "-q", "-m", str(mode), "--decision-delay", "0", "-o", out, src],
                   check=True)
    adp = os.path.join(out, name + ".adp")
    subprocess.run([TOOL, "convert", "-q", "-o", os.path.join(out, "back"), adp], check=True)
    with open(adp, "rb") as f, open(os.path.join(out, "back", name + ".wav"), "rb") as g:
        return f.read(), g.read()


@pytest.fixture(scope="module")
def site():
    """The module and the test page on an HTTP server on the loopback."""
    root = tempfile.mkdtemp(prefix="nuv-js-site-")
    shutil.copytree(NPM_DIR, os.path.join(root, "npm"))
    shutil.copy(os.path.join(HERE, "wav.mjs"), root)
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write(TEST_PAGE)

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".mjs": "text/javascript", ".js": "text/javascript",
                          ".wasm": "application/wasm"}

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Handler, directory=root))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:%d/" % server.server_address[1]
    server.shutdown()
    shutil.rmtree(root)


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def test_module_in_the_browser(site, browser, tmp_path):
    browser.get(site)
    WebDriverWait(browser, 60).until(lambda d: d.execute_script("return window.results !== undefined"))
    results = browser.execute_script("return window.results")
    assert isinstance(results, list), results
    for index, vector in enumerate(results):
        data = base64.b64decode(vector["wav"])
        for mode in MODES:
            adp, back = native(str(tmp_path), "v%d" % index, data, mode)
            assert vector["modes"][str(mode)] == [sha(adp), sha(back)], (index, mode)
    # Chromium runs WebAssembly SIMD: what was checked is the SIMD build.
    assert browser.execute_script("return window.simd") is True
    assert console_errors(browser) == []


def test_converter_page(browser, tmp_path):
    if os.path.exists(RECORDING):
        with open(RECORDING, "rb") as f:
            chosen = f.read()
    else:
        chosen = native_signal(tmp_path)
    chosen_path = tmp_path / "prompt one.wav"
    chosen_path.write_bytes(chosen)
    stereo = stereo_signal()
    browser.get("file://" + PAGE)
    WebDriverWait(browser, 30).until(lambda d: d.execute_script("return document.body.dataset.ready"))
    Select(browser.find_element(By.ID, "mode")).select_by_value("2")

    # One file chosen, one dropped, one that is no WAV file.
    browser.find_element(By.ID, "files").send_keys(str(chosen_path))
    browser.execute_script("""
      const drop = document.getElementById('drop');
      const transfer = new DataTransfer();
      const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], 'stereo.wav', { type: 'audio/wav' }));
      transfer.items.add(new File([new TextEncoder().encode('hello')], 'notes.wav'));
      drop.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    """, base64.b64encode(stereo).decode())
    WebDriverWait(browser, 30).until(
        lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results tbody tr")) == 3)
    rows = browser.find_elements(By.CSS_SELECTOR, "#results tbody tr")
    assert [r.get_attribute("data-name") for r in rows] == ["prompt one.wav", "stereo.wav", "notes.wav"]
    assert "not a WAV file" in rows[2].text

    # The containers offered for download are the native tool's, byte for byte.
    for row, name, data in ((rows[0], "prompt", chosen), (rows[1], "stereo", stereo)):
        link = row.find_element(By.CSS_SELECTOR, "a.container")
        assert link.get_attribute("download") == row.get_attribute("data-name")[:-4] + ".adp"
        got = browser.execute_async_script("""
          const done = arguments[arguments.length - 1];
          fetch(arguments[0]).then((r) => r.arrayBuffer()).then((b) =>
            done(btoa(Array.from(new Uint8Array(b), (c) => String.fromCharCode(c)).join(''))));
        """, link.get_attribute("href"))
        adp, _ = native(str(tmp_path), name, data, 2)
        assert base64.b64decode(got) == adp, name
        cells = [td.text for td in row.find_elements(By.TAG_NAME, "td")]
        assert cells[4:6] == ["2", "6"] and cells[7] == str(len(adp))

    # A/B on the first file: both players hold it; the switch hands the
    # position over.
    WebDriverWait(browser, 20).until(lambda d: d.execute_script(
        "return ['player-a', 'player-b'].every((id) => document.getElementById(id).readyState >= 1)"))
    durations = browser.execute_script(
        "return ['player-a', 'player-b'].map((id) => document.getElementById(id).duration)")
    assert abs(durations[0] - durations[1]) < 0.01 and durations[0] > 0.5, durations
    browser.execute_script("document.getElementById('player-a').currentTime = 0.4;")
    browser.find_element(By.ID, "switch").click()
    WebDriverWait(browser, 5).until(lambda d: d.execute_script("return document.body.dataset.current") == "player-b")
    position = browser.execute_script("return document.getElementById('player-b').currentTime")
    assert position >= 0.39, position
    browser.find_element(By.ID, "switch").click()
    WebDriverWait(browser, 5).until(lambda d: d.execute_script("return document.body.dataset.current") == "player-a")
    # Another row opens its own pair.
    rows[1].click()
    assert browser.find_element(By.ID, "detail-name").text == "stereo.wav"
    assert console_errors(browser) == []


def stereo_signal():
    """A second of a stereo 16-bit chord at 11025 Hz, as WAV bytes."""
    import math
    import struct
    rate, frames = 11025, 11025
    values = [int(9000 * math.sin(2 * math.pi * f * n / rate)) for n in range(frames) for f in (330, 495)]
    payload = struct.pack("<%dh" % len(values), *values)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(payload), b"WAVE", b"fmt ", 16, 1, 2,
                         rate, rate * 4, 4, 16, b"data", len(payload))
    return header + payload


def native_signal(tmp_path):
    """A speech-like recording from the project's own signal maker."""
    out = tmp_path / "speech.wav"
    subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "scripts", "make-signal.py"),
                    "speech", str(out), "--seconds", "3"], check=True)
    return out.read_bytes()
