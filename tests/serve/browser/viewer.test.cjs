// The viewer page of tesserin-serve in a real browser: Debian's chromium,
// headless, driven by playwright-core, against a server started here on a
// free loopback port with a copy of the sample chart. Positions are judged
// against GDAL's own conversion (gdaltransform) of the chart's pixels, never
// against the page's or the tag's arithmetic. A screenshot of each state goes
// to the screenshot folder.
//
// Environment (set by CTest): TESSERIN_SERVE (the program), TESSERIN_SAMPLE_CHART
// (puget-sound.tif, with mark.bmp beside it), TESSERIN_NODE_MODULES (where npm ci
// put playwright-core) and TESSERIN_SCREENSHOTS. Exits 77, which CTest counts
// as skipped, when playwright-core, chromium or gdaltransform is missing.
"use strict";

const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test, before, after } = require("node:test");

const SkipCode = 77;

function findOnPath(name) {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (missing) {
      // next folder
    }
  }
  return null;
}

function skip(reason) {
  console.log(`# SKIP the browser tests: ${reason}`);
  process.exit(SkipCode);
}

const modules = process.env.TESSERIN_NODE_MODULES || "";
let playwright;
try {
  playwright = require(path.join(modules, "playwright-core"));
} catch (missing) {
  skip(`no playwright-core in ${modules} (sh scripts/install-browser-test-deps.sh installs it)`);
}
const chromiumPath = findOnPath("chromium");
if (!chromiumPath) skip("no chromium on PATH (Debian package chromium)");
if (!findOnPath("gdaltransform")) skip("no gdaltransform on PATH (Debian package gdal-bin)");

const program = process.env.TESSERIN_SERVE;
const sampleChart = process.env.TESSERIN_SAMPLE_CHART;
const screenshots = process.env.TESSERIN_SCREENSHOTS || path.join(os.tmpdir(), "tesserin-screenshots");

// The view the tests start from: the Seattle waterfront, 400 x 300 at zoom 100.
const Start = { lat: 47.6062, lon: -122.3321, width: 400, height: 300 };

let workFolder;
let profile;
let chartFile;
let server;
let baseUrl;
let context;
let page;
const pageErrors = [];

// ---- GDAL, as the independent judge ---------------------------------------

// Chart pixels [[x, y], ...] to [{ lat, lon }, ...] and back, by GDAL's
// transformer to WGS 84 (longitude first on its lines).
function gdal(lines, inverse) {
  const args = (inverse ? ["-i"] : []).concat(["-t_srs", "EPSG:4326", chartFile]);
  const run = spawnSync("gdaltransform", args, { input: lines.map((p) => p.join(" ")).join("\n") + "\n" });
  assert.equal(run.status, 0, String(run.stderr));
  return String(run.stdout).trim().split("\n").map((line) => line.trim().split(/\s+/).map(Number));
}
function pixelsToGeo(pixels) {
  return gdal(pixels, false).map(([lon, lat]) => ({ lat, lon }));
}
function geoToPixels(points) {
  return gdal(points.map((p) => [p.lon, p.lat]), true).map(([x, y]) => ({ x, y }));
}

// Where a picture position of a view lies on the chart, by what the
// coefficients stand for: offsets from (floor(width / 2), floor(height / 2))
// in output pixels, each 100 / zoom chart pixels, around the view's centre.
function chartPixelOf(viewAnswer, x, y) {
  const [centre] = geoToPixels([viewAnswer.centre_]);
  const scale = 100 / viewAnswer.zoom;
  return {
    x: centre.x + (x - Math.floor(viewAnswer.width / 2)) * scale,
    y: centre.y + (y - Math.floor(viewAnswer.height / 2)) * scale,
  };
}

// The distance between two chart positions, in output pixels of the view.
function outputPixels(viewAnswer, a, b) {
  return (Math.hypot(a.x - b.x, a.y - b.y) * viewAnswer.zoom) / 100;
}

// ---- the server and the page ----------------------------------------------

function startServer(chartsFolder, outFolder) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["--charts", chartsFolder, "--listen", "127.0.0.1:0", "--threads", "2",
                                  "--out", outFolder], { stdio: ["ignore", "ignore", "pipe"] });
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`the server did not start:\n${seen}`)), 30000);
    child.stderr.on("data", (chunk) => {
      seen += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (found && !baseUrl) {
        clearTimeout(timer);
        baseUrl = found[1];
        resolve(child);
      }
    });
    child.on("exit", (code) => reject(new Error(`the server ended with ${code}:\n${seen}`)));
  });
}

async function screenshot(name) {
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
}

// Runs action and returns the answer of the view request it causes, once the
// page shows it (the picture loaded, the loading state gone).
async function viewAfter(action) {
  const answered = page.waitForResponse((response) => response.url().includes("/api/view?"));
  await action();
  const response = await answered;
  const answer = await response.json();
  answer.status_ = response.status();
  answer.query_ = new URL(response.url()).searchParams;
  if (answer.centre) answer.centre_ = { lat: answer.centre.latitude, lon: answer.centre.longitude };
  await page.waitForFunction(() => document.getElementById("frame").getAttribute("aria-busy") === "false");
  if (answer.picture) {
    // The picture's URL is relative to the answer's.
    await page.waitForFunction((url) => {
      const img = document.getElementById("picture");
      return img.complete && img.naturalWidth > 0 && img.src === url;
    }, new URL(answer.picture.url, response.url()).href);
  }
  return answer;
}

// Moves the pointer to picture position (x, y) and returns the readout with
// the position the page took it for.
async function hover(x, y) {
  const box = await page.locator("#picture").boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  return page.locator("#readout").evaluate((readout) => ({
    lat: Number(readout.dataset.lat), lon: Number(readout.dataset.lon),
    x: Number(readout.dataset.x), y: Number(readout.dataset.y), text: readout.textContent,
  }));
}

// The readout at each position lies within a tenth of an output pixel of
// GDAL's conversion of the chart pixel the coefficients assign to it.
async function expectReadoutsMatchChart(viewAnswer, positions) {
  for (const [x, y] of positions) {
    const readout = await hover(x, y);
    assert.ok(Math.abs(readout.x - x) <= 1 && Math.abs(readout.y - y) <= 1, `pointer at ${readout.x}, ${readout.y}`);
    const expected = chartPixelOf(viewAnswer, readout.x, readout.y);
    const [shown] = geoToPixels([readout]);
    const off = outputPixels(viewAnswer, shown, expected);
    assert.ok(off < 0.1, `readout at (${x}, ${y}) is ${off} output pixels from the chart's own position`);
  }
}

before(async () => {
  workFolder = fs.mkdtempSync(path.join(os.tmpdir(), "tesserin-browser-"));
  fs.mkdirSync(screenshots, { recursive: true });
  const charts = path.join(workFolder, "charts");
  for (const name of ["puget-sound", "broken"]) {
    fs.mkdirSync(path.join(charts, name), { recursive: true });
    fs.copyFileSync(sampleChart, path.join(charts, name, `${name}.tif`));
    fs.copyFileSync(path.join(path.dirname(sampleChart), "mark.bmp"), path.join(charts, name, "mark.bmp"));
  }
  fs.copyFileSync(path.join(path.dirname(sampleChart), "credits.txt"), path.join(charts, "puget-sound", "credits.txt"));
  chartFile = path.join(charts, "puget-sound", "puget-sound.tif");
  fs.mkdirSync(path.join(workFolder, "out"));
  server = await startServer(charts, path.join(workFolder, "out"));
  // Listed at start, unreadable from now on: the tag cannot open it.
  fs.writeFileSync(path.join(charts, "broken", "broken.tif"), "this is no chart any more\n");

  profile = fs.mkdtempSync(path.join(os.tmpdir(), "tesserin-chromium-"));
  context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    // The sandbox needs a user namespace that root does not get here.
    chromiumSandbox: process.getuid() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
    viewport: { width: 1000, height: 760 },
  });
  page = context.pages()[0] || (await context.newPage());
  page.on("pageerror", (error) => pageErrors.push(String(error)));
  page.on("console", (message) => {
    // The browser reports every answer of 400 and above, such as the 422 the
    // last test asks for; those are no faults of the page.
    if (message.type() === "error" && !/^Failed to load resource: the server responded with a status of 4/.test(message.text())) {
      pageErrors.push(message.text());
    }
  });
});

after(async () => {
  if (context) await context.close();
  if (server) {
    const ended = new Promise((resolve) => server.once("exit", resolve));
    server.kill("SIGTERM");
    await ended;
  }
  for (const folder of [workFolder, profile]) {
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  }
});

// ---- the page --------------------------------------------------------------

let current;  // the view the page shows

test("the page shows the picture at the size asked for", async () => {
  current = await viewAfter(() => page.goto(
    `${baseUrl}/?chart=puget-sound&lat=${Start.lat}&lon=${Start.lon}&zoom=100&width=${Start.width}&height=${Start.height}`));
  assert.equal(current.status_, 200);
  const img = await page.locator("#picture").evaluate((picture) => ({
    natural: [picture.naturalWidth, picture.naturalHeight], shown: [picture.clientWidth, picture.clientHeight],
  }));
  assert.deepEqual(img.natural, [Start.width, Start.height]);
  assert.deepEqual(img.shown, [Start.width, Start.height]);
  assert.equal(await page.getByLabel("Chart").inputValue(), "puget-sound");
  await screenshot("01-loaded");
});

test("the up arrow pans north by the tag's step", async () => {
  const before_ = current;
  await page.locator("body").focus();
  current = await viewAfter(() => page.keyboard.press("ArrowUp"));
  assert.equal(current.query_.get("dir"), "North");
  // The tag moves the centre 4/5 of the picture's height in chart pixels.
  const [was, now] = geoToPixels([before_.centre_, current.centre_]);
  assert.ok(Math.abs(now.x - was.x) < 0.01, `x moved by ${now.x - was.x}`);
  assert.ok(Math.abs(now.y - (was.y - 0.8 * Start.height)) < 0.01, `y moved by ${now.y - was.y}`);
  const shown = await page.locator("#centre").textContent();
  assert.equal(shown, `${current.centre.latitude.toFixed(6)}, ${current.centre.longitude.toFixed(6)}`);
  await screenshot("02-panned-north");
});

test("the pan buttons are labelled and ask for their direction", async () => {
  for (const [label, dir] of [["Pan south", "South"], ["Pan north-west", "NorthWest"], ["Pan south-east", "SouthEast"]]) {
    current = await viewAfter(() => page.getByRole("button", { name: label, exact: true }).click());
    assert.equal(current.query_.get("dir"), dir);
    assert.equal(current.status_, 200);
  }
});

test("the cursor readout is the chart's own position of the pixel under it", async () => {
  await expectReadoutsMatchChart(current, [[0, 0], [1, 1], [200, 150], [399, 299], [37, 260], [350, 12]]);
  await hover(200, 150);
  await screenshot("03-readout");
});

test("a click centres the view on the clicked point", async () => {
  const readout = await hover(300, 80);
  const clicked = chartPixelOf(current, readout.x, readout.y);
  const shown = current;
  current = await viewAfter(() => page.mouse.down().then(() => page.mouse.up()));
  assert.equal(current.query_.get("dir"), "");
  const [centre] = geoToPixels([current.centre_]);
  const off = outputPixels(shown, centre, clicked);
  assert.ok(off < 0.1, `the new centre is ${off} output pixels from the clicked point`);
  await screenshot("04-recentred");
});

test("a drag moves the view with the pointer and centres it where the drag leaves it", async () => {
  const box = await page.locator("#picture").boundingBox();
  await page.mouse.move(box.x + 260, box.y + 180);
  // Dragged 60 left and 40 up: the picture point 60 right and 40 below its
  // middle comes to the middle.
  const middle = { x: Math.floor(current.width / 2), y: Math.floor(current.height / 2) };
  const target = chartPixelOf(current, middle.x + 60, middle.y + 40);
  const shown = current;
  current = await viewAfter(async () => {
    await page.mouse.down();
    await page.mouse.move(box.x + 230, box.y + 160, { steps: 3 });
    await page.mouse.move(box.x + 200, box.y + 140, { steps: 3 });
    await page.mouse.up();
  });
  const [centre] = geoToPixels([current.centre_]);
  const off = outputPixels(shown, centre, target);
  assert.ok(off < 0.1, `the new centre is ${off} output pixels from where the drag left it`);
});

test("the wheel zooms about the pointer, one step at a time", async () => {
  assert.equal(current.zoom, 100);
  for (const [delta, zoom] of [[-100, 200], [100, 100]]) {
    const before = await hover(120, 200);
    current = await viewAfter(() => page.mouse.wheel(0, delta));
    assert.equal(current.zoom, zoom);
    // The place under the pointer stays under it, within a tenth of an
    // output pixel.
    const after = await hover(120, 200);
    const [was, now] = geoToPixels([{ lat: before.lat, lon: before.lon }, { lat: after.lat, lon: after.lon }]);
    const off = outputPixels(current, was, now);
    assert.ok(off < 0.1, `the place under the pointer moved ${off} output pixels`);
  }
});

test("two fingers pinch the zoom about the point between them, one step at a time", async () => {
  assert.equal(current.zoom, 100);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 2 });
  try {
    const box = await page.locator("#picture").boundingBox();
    const middle = { x: 140, y: 190 };  // picture position between the fingers
    const touch = (type, spread) => cdp.send("Input.dispatchTouchEvent", {
      type,
      touchPoints: type === "touchEnd" ? [] : [
        { id: 1, x: box.x + middle.x - spread, y: box.y + middle.y },
        { id: 2, x: box.x + middle.x + spread, y: box.y + middle.y },
      ],
    });
    // Spread from 30 to 60 px apart each side: in; drawn back: out; a
    // small change: no view at all.
    for (const [from, to, zoom] of [[30, 60, 200], [60, 30, 100]]) {
      const before = await hover(middle.x, middle.y);
      current = await viewAfter(async () => {
        await touch("touchStart", from);
        await touch("touchMove", (from + to) / 2);
        await touch("touchMove", to);
        await touch("touchEnd", to);
      });
      assert.equal(current.zoom, zoom);
      const after = await hover(middle.x, middle.y);
      const [was, now] = geoToPixels([{ lat: before.lat, lon: before.lon }, { lat: after.lat, lon: after.lon }]);
      const off = outputPixels(current, was, now);
      assert.ok(off < 0.1, `the place between the fingers moved ${off} output pixels`);
    }
    let asked = false;
    const listen = (request) => { if (request.url().includes("/api/view?")) asked = true; };
    page.on("request", listen);
    await touch("touchStart", 40);
    await touch("touchMove", 44);
    await touch("touchEnd", 44);
    await page.waitForTimeout(300);
    page.off("request", listen);
    assert.equal(asked, false, "a pinch of a tenth asked for a view");
  } finally {
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
    await cdp.detach();
  }
});

test("a marker is drawn where its latitude and longitude lie, and stays there while panning", async () => {
  // A point 150 output pixels west and 20 south of the centre, by GDAL.
  const [centre] = geoToPixels([current.centre_]);
  const [target] = pixelsToGeo([[centre.x - 150, centre.y + 20]]);
  await page.getByLabel("Marker latitude").fill(target.lat.toFixed(7));
  await page.getByLabel("Marker longitude").fill(target.lon.toFixed(7));
  await page.getByRole("button", { name: "Place marker" }).click();

  const markerAt = async () => {
    const marker = page.locator("#marker");
    await marker.waitFor({ state: "visible" });
    const [box, pictureBox] = [await marker.boundingBox(), await page.locator("#picture").boundingBox()];
    const data = await marker.evaluate((m) => ({ x: Number(m.dataset.x), y: Number(m.dataset.y) }));
    // Drawn where the page computed it, to the CSS pixel.
    assert.ok(Math.abs(box.x + box.width / 2 - pictureBox.x - data.x) < 1.01);
    assert.ok(Math.abs(box.y + box.height / 2 - pictureBox.y - data.y) < 1.01);
    return data;
  };
  const expectMarkerOnTarget = (data, viewAnswer) => {
    const [targetPixel] = geoToPixels([{ lat: Number(target.lat.toFixed(7)), lon: Number(target.lon.toFixed(7)) }]);
    const off = outputPixels(viewAnswer, chartPixelOf(viewAnswer, data.x, data.y), targetPixel);
    assert.ok(off < 0.1, `the marker is ${off} output pixels from its position`);
  };

  const placed = await markerAt();
  assert.ok(Math.abs(placed.x - (Math.floor(Start.width / 2) - 150)) < 0.1, `marker x ${placed.x}`);
  assert.ok(Math.abs(placed.y - (Math.floor(Start.height / 2) + 20)) < 0.1, `marker y ${placed.y}`);
  expectMarkerOnTarget(placed, current);
  await screenshot("05-marker");

  // West moves the view 320 chart pixels west: the marker moves east on it.
  current = await viewAfter(() => page.getByRole("button", { name: "Pan west", exact: true }).click());
  const panned = await markerAt();
  assert.ok(Math.abs(panned.x - placed.x - 0.8 * Start.width) < 0.2, `marker moved by ${panned.x - placed.x}`);
  expectMarkerOnTarget(panned, current);
  current = await viewAfter(() => page.getByRole("button", { name: "Pan east", exact: true }).click());
});

test("zoom 200 keeps the centre and the size, and the readout still matches the chart", async () => {
  const centre = current.centre;
  // A slow answer shows the loading state.
  await page.route("**/api/view?*", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  const answered = viewAfter(() => page.getByLabel("200 %").check());
  await page.waitForFunction(() => document.getElementById("frame").getAttribute("aria-busy") === "true");
  assert.match(await page.locator("#status").textContent(), /Loading/);
  await screenshot("06-loading");
  current = await answered;
  await page.unroute("**/api/view?*");
  assert.equal(current.query_.get("zoom"), "200");
  assert.ok(Math.abs(current.centre.latitude - centre.latitude) <= 2e-6);
  assert.ok(Math.abs(current.centre.longitude - centre.longitude) <= 2e-6);
  assert.deepEqual([current.picture.width, current.picture.height], [Start.width, Start.height]);
  assert.equal(await page.locator("#status").textContent(), "");
  await expectReadoutsMatchChart(current, [[0, 0], [200, 150], [399, 299], [123, 45]]);
  await screenshot("07-zoom-200");

  current = await viewAfter(() => page.getByLabel("50 %").check());
  assert.equal(current.query_.get("zoom"), "50");
  await expectReadoutsMatchChart(current, [[0, 0], [200, 150], [399, 299]]);
});

test("the URL holds the view, which a reload shows again", async () => {
  const url = new URL(page.url());
  assert.equal(url.searchParams.get("chart"), "puget-sound");
  assert.equal(url.searchParams.get("zoom"), "50");
  assert.equal(url.searchParams.get("width"), String(Start.width));
  assert.equal(url.searchParams.get("height"), String(Start.height));
  assert.ok(url.searchParams.get("marker"));
  const shown = current;
  current = await viewAfter(() => page.reload());
  assert.ok(Math.abs(current.centre.latitude - shown.centre.latitude) <= 2e-6);
  assert.ok(Math.abs(current.centre.longitude - shown.centre.longitude) <= 2e-6);
  assert.equal(current.zoom, 50);
  assert.equal(await page.getByLabel("50 %").isChecked(), true);
  await page.locator("#marker").waitFor({ state: "visible" });
});

test("Back returns to the previous view and Forward to the next", async () => {
  const shown = current;
  const panned = await viewAfter(() => page.getByRole("button", { name: "Pan east", exact: true }).click());
  assert.ok(Math.abs(panned.centre.longitude - shown.centre.longitude) > 1e-4);
  const back = await viewAfter(() => page.goBack());
  assert.ok(Math.abs(back.centre.latitude - shown.centre.latitude) <= 2e-6);
  assert.ok(Math.abs(back.centre.longitude - shown.centre.longitude) <= 2e-6);
  const forward = await viewAfter(() => page.goForward());
  assert.ok(Math.abs(forward.centre.longitude - panned.centre.longitude) <= 2e-6);
  current = forward;
});

test("the zoom buttons step between 50, 100 and 200 and stop at the ends", async () => {
  const zooms = [50, 100, 200];
  const zoomIn = page.getByRole("button", { name: "Zoom in", exact: true });
  const zoomOut = page.getByRole("button", { name: "Zoom out", exact: true });
  while (current.zoom !== 50) current = await viewAfter(() => zoomOut.click());
  assert.equal(await zoomOut.isDisabled(), true);
  for (const zoom of zooms.slice(1)) {
    current = await viewAfter(() => zoomIn.click());
    assert.equal(current.zoom, zoom);
    assert.equal(await page.getByLabel(`${zoom} %`).isChecked(), true);
  }
  assert.equal(await zoomIn.isDisabled(), true);
  current = await viewAfter(() => zoomOut.click());
  assert.equal(current.zoom, 100);
});

test("the readout can show degrees and minutes", async () => {
  await page.getByLabel("Degrees and minutes").check();
  const readout = await hover(120, 90);
  const minutes = (value, positive, negative) => {
    const magnitude = Math.abs(value);
    const whole = Math.floor(magnitude);
    return `${whole}° ${((magnitude - whole) * 60).toFixed(3)}′ ${value < 0 ? negative : positive}`;
  };
  assert.equal(readout.text, `${minutes(readout.lat, "N", "S")}, ${minutes(readout.lon, "E", "W")}`);
  assert.match(readout.text, /^47° \d+\.\d{3}′ N, 122° \d+\.\d{3}′ W$/);
  await page.getByLabel("Degrees and minutes").uncheck();
  const decimal = await hover(120, 90);
  assert.equal(decimal.text, `${decimal.lat.toFixed(6)}, ${decimal.lon.toFixed(6)}`);
});

test("the scale bar's length is that distance on the chart", async () => {
  const scale = page.locator("#scale");
  await scale.waitFor({ state: "visible" });
  const { metres, pixels, text } = await scale.evaluate((s) => ({
    metres: Number(s.dataset.metres), pixels: Number(s.dataset.pixels), text: s.textContent,
  }));
  assert.ok(pixels > 20 && pixels <= 120, `${pixels} pixels`);
  assert.equal(text, metres >= 1000 ? `${metres / 1000} km` : `${metres} m`);
  // Across the picture's middle row, by GDAL and the haversine.
  const y = Math.floor(current.height / 2);
  const [a, b] = pixelsToGeo([chartPixelOf(current, 100, y), chartPixelOf(current, 100 + pixels, y)].map((p) => [p.x, p.y]));
  const radians = (d) => (d * Math.PI) / 180;
  const h = Math.sin(radians(b.lat - a.lat) / 2) ** 2 +
            Math.cos(radians(a.lat)) * Math.cos(radians(b.lat)) * Math.sin(radians(b.lon - a.lon) / 2) ** 2;
  const ground = 2 * 6371008.8 * Math.asin(Math.sqrt(h));
  assert.ok(Math.abs(ground - metres) / metres < 0.01, `${pixels} pixels are ${ground} m, the bar says ${metres} m`);
});

test("the chart's attribution from its credits file is shown with the picture", async () => {
  const attribution = page.locator("#attribution");
  await attribution.waitFor({ state: "visible" });
  assert.equal(await attribution.textContent(), fs.readFileSync(path.join(path.dirname(chartFile), "credits.txt"), "utf8").split("\n")[0]);
});

test("the size control asks for that size", async () => {
  current = await viewAfter(() => page.getByLabel("Picture size").selectOption("250x250"));
  assert.deepEqual([current.picture.width, current.picture.height], [250, 250]);
  const shown = await page.locator("#picture").evaluate((p) => [p.clientWidth, p.clientHeight]);
  assert.deepEqual(shown, [250, 250]);
});

test("a chart that cannot be opened shows the tag's error", async () => {
  const answer = await viewAfter(() => page.getByLabel("Chart").selectOption("broken"));
  assert.equal(answer.status_, 422);
  const error = page.getByRole("alert");
  await error.waitFor({ state: "visible" });
  const text = await error.textContent();
  assert.match(text, /^Error occurred in CFX_TESSERIN tag: Cannot open \/.*\/broken\/broken\.tif$/);
  // In the picture's place, not under a picture of another view.
  assert.equal(await error.evaluate((e) => e.parentElement.id), "stage");
  assert.equal(await page.locator("#picture").evaluate((p) => getComputedStyle(p).visibility), "hidden");
  await screenshot("08-error");
  // Back to a chart that opens: the error goes.
  current = await viewAfter(() => page.getByLabel("Chart").selectOption("puget-sound"));
  assert.equal(await error.isHidden(), true);
  assert.equal(await page.locator("#picture").evaluate((p) => getComputedStyle(p).visibility), "visible");
});

test("a shared URL with a marker shows the view and the marker", async () => {
  current = await viewAfter(() => page.goto(
    `${baseUrl}/?chart=puget-sound&lat=47.6062&lon=-122.3321&zoom=100&width=500&height=400&marker=47.620500,-122.349300`));
  assert.deepEqual([current.picture.width, current.picture.height], [500, 400]);
  const marker = page.locator("#marker");
  await marker.waitFor({ state: "visible" });
  const data = await marker.evaluate((m) => ({ x: Number(m.dataset.x), y: Number(m.dataset.y) }));
  const [target] = geoToPixels([{ lat: 47.6205, lon: -122.3493 }]);
  assert.ok(outputPixels(current, chartPixelOf(current, data.x, data.y), target) < 0.1);
  assert.equal(await page.getByLabel("Marker latitude").inputValue(), "47.620500");
  await hover(330, 170);
  await screenshot("09-shared-view");
});

test("a 390 px phone shows the whole page without scrolling sideways", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  try {
    const answer = await viewAfter(() => page.goto(`${baseUrl}/?chart=puget-sound&lat=47.6062&lon=-122.3321`));
    // The picture size chosen to fit: the largest offered one that does.
    assert.deepEqual([answer.width, answer.height], [250, 250]);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth, view: document.documentElement.clientWidth,
    }));
    assert.ok(widths.page <= widths.view, `the page is ${widths.page} px wide in ${widths.view}`);
    await screenshot("10-phone");
  } finally {
    await page.setViewportSize({ width: 1000, height: 760 });
  }
});

test("the page raised no script error and broke no content rule", () => {
  assert.deepEqual(pageErrors, []);
});
