// The tesserin-serve viewer: asks the server for views of a chart and shows
// them, with the cursor's latitude and longitude, a click that recentres the
// view and a marker placed from latitude and longitude, all three through
// the coefficients the tag returned with the view (chart-coefficients.js).
// The view's state lives in the page's URL, so a view can be shared and
// reloaded.
(function () {
  "use strict";

  var Coefficients = window.TesserinCoefficients;
  var ZOOMS = [50, 100, 200];
  var KEY_DIRECTIONS = { ArrowUp: "North", ArrowDown: "South", ArrowLeft: "West", ArrowRight: "East" };

  var elements = {
    chart: document.getElementById("chart"),
    size: document.getElementById("size"),
    frame: document.getElementById("frame"),
    picture: document.getElementById("picture"),
    marker: document.getElementById("marker"),
    centre: document.getElementById("centre"),
    readout: document.getElementById("readout"),
    status: document.getElementById("status"),
    error: document.getElementById("error"),
    attribution: document.getElementById("attribution"),
    scale: document.getElementById("scale"),
    scaleBar: document.getElementById("scale-bar"),
    scaleText: document.getElementById("scale-text"),
    minutes: document.getElementById("minutes"),
    zoomIn: document.getElementById("zoom-in"),
    zoomOut: document.getElementById("zoom-out"),
    viewError: document.getElementById("view-error"),
    markerForm: document.getElementById("marker-form"),
    markerLat: document.getElementById("marker-lat"),
    markerLon: document.getElementById("marker-lon"),
    markerClear: document.getElementById("marker-clear")
  };

  // What is asked for, and the last view the server answered.
  var state = { charts: [], chart: null, lat: 0, lon: 0, zoom: 100, width: 500, height: 400, marker: null };
  var view = null;
  var requestNumber = 0;

  function degrees(value) { return value.toFixed(6); }

  // A latitude or longitude in whole degrees and minutes with three decimals,
  // and the hemisphere: 47° 36.372′ N.
  function degreesAndMinutes(value, positive, negative) {
    var magnitude = Math.abs(value);
    var whole = Math.floor(magnitude);
    var minutes = (magnitude - whole) * 60;
    if (minutes >= 59.9995) {
      whole += 1;
      minutes = 0;
    }
    return whole + "° " + minutes.toFixed(3) + "′ " + (value < 0 ? negative : positive);
  }

  function position(lat, lon) {
    if (elements.minutes.checked) {
      var east = Coefficients.normalLongitude(lon);
      return degreesAndMinutes(lat, "N", "S") + ", " + degreesAndMinutes(east, "E", "W");
    }
    return degrees(lat) + ", " + degrees(lon);
  }

  function chartNamed(name) {
    for (var i = 0; i < state.charts.length; i++) {
      if (state.charts[i].name === name) return state.charts[i];
    }
    return null;
  }

  function numberOr(text, fallback, low, high) {
    if (text === null || !/^[-+]?\d+(\.\d*)?$|^[-+]?\.\d+$/.test(text)) return fallback;
    var value = Number(text);
    return value >= low && value <= high ? value : fallback;
  }

  // The largest of the offered sizes whose picture fits the page's width, so
  // that a phone shows the whole picture without scrolling sideways; 500 x
  // 400 where there is room.
  function fittingSize() {
    var room = document.documentElement.clientWidth - 40;
    var best = { width: 250, height: 250 };
    Array.prototype.forEach.call(elements.size.options, function (option) {
      var parts = option.value.split("x").map(Number);
      if (parts[0] <= room && parts[0] >= best.width && !(parts[0] === 500 && parts[1] === 500)) {
        best = { width: parts[0], height: parts[1] };
      }
    });
    return best;
  }

  function readLocation() {
    var query = new URLSearchParams(window.location.search);
    var chart = chartNamed(query.get("chart")) || state.charts[0];
    state.chart = chart.name;
    state.lat = numberOr(query.get("lat"), chart.centre.latitude, -90, 90);
    state.lon = numberOr(query.get("lon"), chart.centre.longitude, -180, 180);
    var zoom = numberOr(query.get("zoom"), 100, 50, 200);
    state.zoom = ZOOMS.indexOf(zoom) >= 0 ? zoom : 100;
    var fitting = fittingSize();
    var width = numberOr(query.get("width"), fitting.width, 100, 500);
    var height = numberOr(query.get("height"), fitting.height, 100, 500);
    state.width = Math.floor(width);
    state.height = Math.floor(height);
    var marker = (query.get("marker") || "").split(",");
    var markerLat = numberOr(marker[0] || null, null, -90, 90);
    var markerLon = numberOr(marker[1] || null, null, -180, 180);
    state.marker = markerLat !== null && markerLon !== null ? { lat: markerLat, lon: markerLon } : null;
  }

  // pushEntry: the view is a new one, which Back returns from; otherwise the
  // page's entry is brought up to date (the first view, a marker, a view
  // that Back or Forward asked for).
  function writeLocation(pushEntry) {
    var query = new URLSearchParams();
    query.set("chart", state.chart);
    query.set("lat", degrees(state.lat));
    query.set("lon", degrees(state.lon));
    query.set("zoom", String(state.zoom));
    query.set("width", String(state.width));
    query.set("height", String(state.height));
    if (state.marker) query.set("marker", degrees(state.marker.lat) + "," + degrees(state.marker.lon));
    var search = "?" + query.toString();
    if (pushEntry && search !== window.location.search) {
      window.history.pushState(null, "", search);
    } else {
      window.history.replaceState(null, "", search);
    }
  }

  function showControls() {
    elements.chart.value = state.chart;
    var zoomInputs = document.querySelectorAll('input[name="zoom"]');
    for (var i = 0; i < zoomInputs.length; i++) zoomInputs[i].checked = Number(zoomInputs[i].value) === state.zoom;
    elements.zoomIn.disabled = state.zoom === ZOOMS[ZOOMS.length - 1];
    elements.zoomOut.disabled = state.zoom === ZOOMS[0];
    var size = state.width + "x" + state.height;
    if (!elements.size.querySelector('option[value="' + size + '"]')) {
      var option = document.createElement("option");
      option.value = size;
      option.textContent = state.width + " × " + state.height;
      elements.size.appendChild(option);
    }
    elements.size.value = size;
    if (state.marker) {
      elements.markerLat.value = degrees(state.marker.lat);
      elements.markerLon.value = degrees(state.marker.lon);
    }
  }

  function setBusy(busy, text) {
    elements.frame.setAttribute("aria-busy", busy ? "true" : "false");
    elements.status.textContent = text;
  }

  function showError(text) {
    elements.error.textContent = text;
    elements.error.hidden = !text;
  }

  // A view that failed shows why in the picture's place, not under a
  // picture of another view.
  function showViewError(text) {
    elements.viewError.textContent = text;
    elements.viewError.hidden = !text;
    elements.picture.style.visibility = text ? "hidden" : "";
    elements.marker.style.visibility = text ? "hidden" : "";
    elements.scale.style.visibility = text ? "hidden" : "";
  }

  // The marker goes where the X and Y polynomials put its latitude and
  // longitude in the picture, and is hidden when that lies outside it.
  // The scale bar: the ground distance of one picture pixel across the
  // picture's middle, from the rates of LAT and LON there (their linear
  // coefficients), and the roundest length of at most 120 pixels.
  function placeScale() {
    if (!view || !view.picture) {
      elements.scale.hidden = true;
      return;
    }
    var c = view.coefficients;
    var metresPerDegree = 111320;
    var latitude = c.LAT[0] * Math.PI / 180;
    var north = c.LAT[1] * metresPerDegree;
    var east = c.LON[1] * metresPerDegree * Math.cos(latitude);
    var metresPerPixel = Math.hypot(north, east);
    if (!(metresPerPixel > 0) || !isFinite(metresPerPixel)) {
      elements.scale.hidden = true;
      return;
    }
    var most = 120 * metresPerPixel;
    var unit = Math.pow(10, Math.floor(Math.log10(most)));
    var length = [5, 2, 1].map(function (k) { return k * unit; }).filter(function (l) { return l <= most; })[0];
    var pixels = length / metresPerPixel;
    elements.scaleBar.style.width = pixels.toFixed(1) + "px";
    elements.scaleText.textContent = length >= 1000 ? length / 1000 + " km" : length + " m";
    elements.scale.dataset.metres = String(length);
    elements.scale.dataset.pixels = String(pixels);
    elements.scale.hidden = false;
  }

  function placeMarker() {
    if (!state.marker || !view || !view.picture) {
      elements.marker.hidden = true;
      return;
    }
    var at = Coefficients.geoToPixel(view.coefficients, state.marker.lat, state.marker.lon, view.width, view.height);
    var inside = at.x >= 0 && at.y >= 0 && at.x <= view.picture.width && at.y <= view.picture.height;
    elements.marker.hidden = !inside;
    elements.marker.style.left = at.x + "px";
    elements.marker.style.top = at.y + "px";
    elements.marker.dataset.x = String(at.x);
    elements.marker.dataset.y = String(at.y);
  }

  // Asks for a view of the current state, panned by dir ("" for none). Only
  // the answer to the latest request is shown.
  // Each view is a history entry of its own; the first one and those that
  // Back or Forward come to take the entry they are on.
  var firstView = true;
  function requestView(dir, fromHistory) {
    var number = ++requestNumber;
    var pushEntry = !firstView && !fromHistory;
    firstView = false;
    elements.zoomIn.disabled = state.zoom === ZOOMS[ZOOMS.length - 1];
    elements.zoomOut.disabled = state.zoom === ZOOMS[0];
    var query = new URLSearchParams({
      chart: state.chart, lat: String(state.lat), lon: String(state.lon), dir: dir,
      zoom: String(state.zoom), width: String(state.width), height: String(state.height)
    });
    setBusy(true, "Loading the view…");
    // Relative to the page, so that the page works behind a reverse proxy at
    // a sub-path; the picture's URL is relative to the answer's.
    var answerUrl = "";
    fetch("api/view?" + query.toString())
      .then(function (response) {
        answerUrl = response.url;
        return response.json().catch(function () { return {}; }).then(function (body) {
          if (!response.ok) {
            var text = (body.error || "Error " + response.status) + (body.diagnostics ? ": " + body.diagnostics : "");
            throw new Error(text);
          }
          return body;
        });
      })
      .then(function (answer) {
        if (number !== requestNumber) return;
        state.lat = answer.centre.latitude;
        // A pan across 180 degrees answers a longitude that runs on (181);
        // the next view is asked for with its usual form.
        state.lon = Coefficients.normalLongitude(answer.centre.longitude);
        writeLocation(pushEntry);
        elements.centre.textContent = degrees(state.lat) + ", " + degrees(state.lon);
        elements.centre.dataset.lat = String(state.lat);
        elements.centre.dataset.lon = String(state.lon);
        if (!answer.picture) {
          view = answer;
          placeMarker();
          setBusy(false, "");
          showViewError("The tag wrote no picture this time (its log says why).");
          return;
        }
        var picture = elements.picture;
        picture.onload = function () {
          if (number !== requestNumber) return;
          view = answer;
          picture.width = answer.picture.width;
          picture.height = answer.picture.height;
          placeMarker();
          placeScale();
          var chart = chartNamed(state.chart);
          elements.attribution.textContent = chart && chart.attribution ? chart.attribution : "";
          elements.attribution.hidden = !(chart && chart.attribution);
          showError("");
          showViewError("");
          setBusy(false, "");
        };
        picture.onerror = function () {
          if (number !== requestNumber) return;
          setBusy(false, "");
          showViewError("The picture could not be loaded.");
        };
        picture.src = new URL(answer.picture.url, answerUrl).href;
      })
      .catch(function (failure) {
        if (number !== requestNumber) return;
        setBusy(false, "");
        showViewError(failure.message);
      });
  }

  // The picture position under the pointer, in picture pixels.
  function pointerPosition(event) {
    var box = elements.picture.getBoundingClientRect();
    var scaleX = box.width > 0 ? elements.picture.width / box.width : 1;
    var scaleY = box.height > 0 ? elements.picture.height / box.height : 1;
    return { x: (event.clientX - box.left) * scaleX, y: (event.clientY - box.top) * scaleY };
  }

  function pointerGeo(event) {
    var at = pointerPosition(event);
    return Coefficients.pixelToGeo(view.coefficients, at.x, at.y, view.width, view.height);
  }

  function bind() {
    elements.chart.addEventListener("change", function () {
      var chart = chartNamed(elements.chart.value);
      state.chart = chart.name;
      state.lat = chart.centre.latitude;
      state.lon = chart.centre.longitude;
      requestView("");
    });
    // One zoom step in or out, as the radio buttons would take it.
    function stepZoom(step) {
      var next = ZOOMS[ZOOMS.indexOf(state.zoom) + step];
      if (next === undefined) return;
      state.zoom = next;
      showControls();
      requestView("");
    }
    elements.zoomIn.addEventListener("click", function () { stepZoom(1); });
    elements.zoomOut.addEventListener("click", function () { stepZoom(-1); });
    document.querySelectorAll('input[name="zoom"]').forEach(function (input) {
      input.addEventListener("change", function () {
        state.zoom = Number(input.value);
        requestView("");
      });
    });
    elements.size.addEventListener("change", function () {
      var parts = elements.size.value.split("x");
      state.width = Number(parts[0]);
      state.height = Number(parts[1]);
      requestView("");
    });
    document.querySelectorAll("button[data-dir]").forEach(function (button) {
      button.addEventListener("click", function () { requestView(button.dataset.dir); });
    });
    document.addEventListener("keydown", function (event) {
      var dir = KEY_DIRECTIONS[event.key];
      if (!dir || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      var tag = event.target && event.target.tagName;
      if (tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA") return;
      event.preventDefault();
      requestView(dir);
    });
    // Where the pointer was last seen over the picture: pointer events give
    // it to a fraction of a pixel, wheel events only to whole pixels.
    var lastPointer = null;
    elements.picture.addEventListener("pointermove", function (event) {
      lastPointer = { clientX: event.clientX, clientY: event.clientY };
      if (!view) return;
      var at = pointerPosition(event);
      var geo = Coefficients.pixelToGeo(view.coefficients, at.x, at.y, view.width, view.height);
      elements.readout.textContent = position(geo.lat, geo.lon);
      // The full values, and the picture position they belong to.
      elements.readout.dataset.lat = String(geo.lat);
      elements.readout.dataset.lon = String(geo.lon);
      elements.readout.dataset.x = String(at.x);
      elements.readout.dataset.y = String(at.y);
    });
    elements.picture.addEventListener("mouseleave", function () {
      lastPointer = null;
      elements.readout.textContent = "–";
      ["lat", "lon", "x", "y"].forEach(function (key) { delete elements.readout.dataset[key]; });
    });
    // A drag moves the picture with the pointer; on release one view is
    // centred where the drag leaves the picture, through the coefficients:
    // on the point that now lies under the picture's middle. A press that
    // hardly moves is a click.
    var drag = null;
    // Two fingers on the picture pinch instead: spread apart or drawn
    // together by a quarter of their distance when the first lifts, they
    // zoom one step in or out about the point between them where they
    // started, as the wheel does about the pointer.
    var touching = {};
    var pinch = null;
    function fingerDistance() {
      var ids = Object.keys(touching);
      var a = touching[ids[0]], b = touching[ids[1]];
      return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
    }
    elements.picture.addEventListener("pointerdown", function (event) {
      if (!view || event.button !== 0) return;
      elements.picture.setPointerCapture(event.pointerId);
      event.preventDefault();
      if (event.pointerType === "touch") {
        touching[event.pointerId] = { clientX: event.clientX, clientY: event.clientY };
        if (Object.keys(touching).length === 2 && !pinch) {
          var ids = Object.keys(touching);
          var a = touching[ids[0]], b = touching[ids[1]];
          drag = null;
          elements.picture.style.transform = "";
          pinch = { distance: fingerDistance(), scale: 1,
                    middle: { clientX: (a.clientX + b.clientX) / 2, clientY: (a.clientY + b.clientY) / 2 } };
          return;
        }
      }
      if (pinch) return;
      drag = { x: event.clientX, y: event.clientY, moved: false };
    });
    elements.picture.addEventListener("pointermove", function (event) {
      if (touching[event.pointerId]) {
        touching[event.pointerId] = { clientX: event.clientX, clientY: event.clientY };
      }
      if (pinch && Object.keys(touching).length === 2 && pinch.distance > 0) {
        pinch.scale = fingerDistance() / pinch.distance;
        elements.picture.style.transform = "scale(" + pinch.scale + ")";
        return;
      }
      if (!drag) return;
      var dx = event.clientX - drag.x, dy = event.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 3) drag.moved = true;
      if (drag.moved) elements.picture.style.transform = "translate(" + dx + "px, " + dy + "px)";
    });
    function liftFinger(event) {
      if (!touching[event.pointerId]) return;
      delete touching[event.pointerId];
      if (!pinch) return;
      if (Object.keys(touching).length === 1) {
        // The first finger up ends the gesture.
        elements.picture.style.transform = "";
        var step = pinch.scale >= 1.25 ? 1 : pinch.scale <= 0.8 ? -1 : 0;
        if (step !== 0) zoomAbout(pointerPosition(pinch.middle), step);
      }
      if (Object.keys(touching).length === 0) pinch = null;
    }
    elements.picture.addEventListener("pointercancel", function (event) {
      liftFinger(event);
      if (Object.keys(touching).length === 0) {
        pinch = null;
        drag = null;
        elements.picture.style.transform = "";
      }
    });
    elements.picture.addEventListener("pointerup", function (event) {
      var pinching = pinch !== null;
      liftFinger(event);
      if (pinching || !drag) return;
      var moved = drag.moved;
      var box = elements.picture.getBoundingClientRect();
      var scale = box.width > 0 ? elements.picture.width / (box.width) : 1;
      var dx = (event.clientX - drag.x) * scale, dy = (event.clientY - drag.y) * scale;
      drag = null;
      elements.picture.style.transform = "";
      var geo;
      if (moved) {
        geo = Coefficients.pixelToGeo(view.coefficients, Math.floor(view.width / 2) - dx,
                                      Math.floor(view.height / 2) - dy, view.width, view.height);
      } else {
        geo = pointerGeo(event);
      }
      state.lat = geo.lat;
      state.lon = Coefficients.normalLongitude(geo.lon);
      requestView("");
    });
    // The wheel zooms one step in or out about the pointer: the point under
    // it stays there.
    elements.picture.addEventListener("wheel", function (event) {
      if (!view || event.deltaY === 0) return;
      event.preventDefault();
      zoomAbout(pointerPosition(lastPointer || event), event.deltaY < 0 ? 1 : -1);
    }, { passive: false });
    // One zoom step about picture position at: the point there stays there.
    function zoomAbout(at, step) {
      var next = ZOOMS[ZOOMS.indexOf(state.zoom) + step];
      if (next === undefined) return;
      var middleX = Math.floor(view.width / 2), middleY = Math.floor(view.height / 2);
      var keep = 1 - state.zoom / next;
      var geo = Coefficients.pixelToGeo(view.coefficients, middleX + (at.x - middleX) * keep,
                                        middleY + (at.y - middleY) * keep, view.width, view.height);
      state.lat = geo.lat;
      state.lon = Coefficients.normalLongitude(geo.lon);
      state.zoom = next;
      showControls();
      requestView("");
    }
    elements.markerForm.addEventListener("submit", function (event) {
      event.preventDefault();
      var lat = numberOr(elements.markerLat.value.trim(), null, -90, 90);
      var lon = numberOr(elements.markerLon.value.trim(), null, -180, 180);
      if (lat === null || lon === null) {
        showError("The marker needs a latitude from -90 to 90 and a longitude from -180 to 180, as decimal degrees.");
        return;
      }
      showError("");
      state.marker = { lat: lat, lon: lon };
      writeLocation();
      placeMarker();
    });
    elements.markerClear.addEventListener("click", function () {
      state.marker = null;
      elements.markerLat.value = "";
      elements.markerLon.value = "";
      writeLocation();
      placeMarker();
    });
  }

  function start() {
    setBusy(true, "Loading the charts…");
    fetch("api/charts")
      .then(function (response) {
        if (!response.ok) throw new Error("The chart list could not be loaded (" + response.status + ").");
        return response.json();
      })
      .then(function (answer) {
        state.charts = answer.charts || [];
        if (state.charts.length === 0) throw new Error("The server offers no chart.");
        state.charts.forEach(function (chart) {
          var option = document.createElement("option");
          option.value = chart.name;
          option.textContent = chart.name + " (" + chart.width + " × " + chart.height + ")";
          elements.chart.appendChild(option);
        });
        readLocation();
        showControls();
        bind();
        window.addEventListener("popstate", function () {
          readLocation();
          showControls();
          placeMarker();
          requestView("", true);
        });
        requestView("");
      })
      .catch(function (failure) {
        setBusy(false, "");
        showError(failure.message);
      });
  }

  start();
})();
