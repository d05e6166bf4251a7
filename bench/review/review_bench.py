"""Speed and size of `nuvaudio review` and `nuvaudio bank` on the recorded
prompts (Debian's asterisk-core-sounds-fr-wav): the time to convert, review
and bank the set, the page folder's size against the converted set's, and
the time headless Chromium takes to load the page and show its table.

Usage: /usr/bin/python3 bench/review/review_bench.py --tool build/bin/nuvaudio
       [--prompts /usr/share/asterisk/sounds/fr] [--repeat 5] [--screenshot docs/review.png]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(args, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def folder_bytes(*paths):
    total = 0
    for path in paths:
        if os.path.isfile(path):
            total += os.path.getsize(path)
            continue
        for root, _, files in os.walk(path):
            total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    return total


def page_load(page, repeat, screenshot):
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    results = []
    for i in range(repeat):
        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("NUV_CHROMIUM") or shutil.which("chromium")
        profile = tempfile.mkdtemp(prefix="nuv-bench-chromium-")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,1400"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(options=options)
        try:
            driver.get("file://" + page)
            WebDriverWait(driver, 30).until(
                lambda d: d.execute_script("return performance.getEntriesByName('nuv-table-shown').length"))
            # From the start of navigation to the table's first rendering.
            results.append(driver.execute_script(
                "return performance.getEntriesByName('nuv-table-shown')[0].startTime") / 1000)
            if screenshot and i == 0:
                # The worst prompt that is not near silence.
                rows = driver.find_elements(By.CSS_SELECTOR, "#prompts tbody tr")
                [r for r in rows if not r.find_elements(By.CSS_SELECTOR, "td")[8].text][0].click()
                WebDriverWait(driver, 10).until(
                    lambda d: d.find_element(By.ID, "detail").get_attribute("data-ready"))
                WebDriverWait(driver, 10).until(lambda d: d.execute_script(
                    "return [...document.querySelectorAll('audio')].every((a) => a.readyState >= 1)"))
                driver.save_screenshot(screenshot)
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
    return statistics.median(results), max(results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--prompts", default="/usr/share/asterisk/sounds/fr")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)

    work = tempfile.mkdtemp(prefix="nuv-review-bench-")
    try:
        orig = os.path.join(work, "orig")
        shutil.copytree(args.prompts, orig)
        conv = os.path.join(work, "conv")
        count = sum(len([f for f in fs if f.endswith(".wav")]) for _, _, fs in os.walk(orig))
        seconds = folder_bytes(orig) / 16000  # 8 kHz 16-bit mono, headers aside
        t_convert = timed([tool, "convert", "-q", "-r", "-o", conv, orig], args.repeat)
        page = os.path.join(work, "page", "review.html")
        os.makedirs(os.path.dirname(page))
        t_review = timed([tool, "review", "-r", "-o", page, orig, "--against", conv], args.repeat)
        t_review1 = timed([tool, "review", "-j", "1", "-r", "-o", page, orig, "--against", conv], 1)
        t_both = timed([tool, "convert", "-q", "-r", "-o", conv, "--review", page, orig], args.repeat)
        bank = os.path.join(work, "bank", "prompts")
        os.makedirs(os.path.dirname(bank))
        t_bank_c = timed([tool, "bank", "-o", bank, orig], args.repeat)
        t_bank_bin = timed([tool, "bank", "-o", bank, "--format", "bin", orig], args.repeat)
        converted = folder_bytes(conv)
        page_folder = folder_bytes(page, os.path.join(os.path.dirname(page), "review.files"))
        load_median, load_max = page_load(page, args.repeat, args.screenshot)

        print(f"prompts: {count}, about {seconds / 60:.1f} minutes of audio")
        print(f"convert -r:                 {t_convert:.3f} s")
        print(f"review -r (all cores):      {t_review:.3f} s")
        print(f"review -r -j 1:             {t_review1:.3f} s")
        print(f"convert -r --review:        {t_both:.3f} s")
        print(f"bank (C):                   {t_bank_c:.3f} s, {folder_bytes(bank + '.c')} bytes of source")
        print(f"bank --format bin:          {t_bank_bin:.3f} s, {folder_bytes(bank + '.bin')} bytes")
        print(f"converted set:              {converted} bytes")
        print(f"page and its data:          {page_folder} bytes ({page_folder / converted:.2f} x the converted set)")
        print(f"  of which the page itself: {os.path.getsize(page)} bytes")
        print(f"page load to table shown:   {load_median:.3f} s median, {load_max:.3f} s worst of {args.repeat}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
