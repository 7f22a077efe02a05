// Conversions between positions in a CFX_TESSERIN picture and latitude and
// longitude, from the 48 coefficients the tag hands a page (X0 to X11, Y0 to
// Y11, LAT0 to LAT11, LON0 to LON11). Plain JavaScript for any page, the
// tesserin-serve viewer and examples/chart-view.cfm alike: it defines
// TesserinCoefficients, and under CommonJS exports the same.
//
// Positions are picture pixels counted from the picture's top-left corner,
// x to the right and y downwards. The tag's polynomials work on offsets
// from (floor(width / 2), floor(height / 2)), width and height being the
// WIDTH and HEIGHT the tag was given; LAT and LON take (x, y), X and Y take
// (longitude, latitude), longitude first. The tag fits the X and Y
// polynomials on raw degrees, so their single coefficients are large and
// depend on one another: only the whole sum, in double precision, means
// anything.
//
// A picture that reaches across 180 degrees has longitudes that run on from
// its centre's (LON0): 181 rather than -179 east of the line. geoToPixel
// takes a longitude in either form and uses the one nearest the centre's;
// pixelToGeo may give one beyond 180, which normalLongitude brings back.
(function (root) {
  "use strict";

  var POLYNOMIALS = ["X", "Y", "LAT", "LON"];

  // The tag's twelve terms of (u, v), in the order of its coefficients:
  // 1, u, v, u^2, uv, v^2, u^3, u^2 v, u v^2, v^3, v^4, v^5. The tag exports
  // quadratics, so coefficients 6 to 11 are 0, but they are summed all the
  // same.
  function evaluate(k, u, v) {
    var uu = u * u, vv = v * v;
    return k[0] + k[1] * u + k[2] * v + k[3] * uu + k[4] * u * v + k[5] * vv +
      k[6] * uu * u + k[7] * uu * v + k[8] * u * vv + k[9] * vv * v +
      k[10] * vv * vv + k[11] * vv * vv * v;
  }

  // The four arrays from the variables' texts: text("LAT3") gives the text
  // of LAT3, as the page received it.
  function fromVariables(text) {
    var c = {};
    POLYNOMIALS.forEach(function (name) {
      c[name] = [];
      for (var k = 0; k < 12; k++) c[name].push(Number(text(name + k)));
    });
    return c;
  }

  // Picture position (x, y) to { lat, lon }.
  function pixelToGeo(c, x, y, width, height) {
    var dx = x - Math.floor(width / 2);
    var dy = y - Math.floor(height / 2);
    return { lat: evaluate(c.LAT, dx, dy), lon: evaluate(c.LON, dx, dy) };
  }

  // The longitude whole turns away from lon that lies within half a turn
  // of reference.
  function longitudeNear(lon, reference) {
    return reference + (((lon - reference) % 360 + 540) % 360 - 180);
  }

  // A longitude in -180 to 180; one already there is kept as it is.
  function normalLongitude(lon) {
    return lon >= -180 && lon <= 180 ? lon : longitudeNear(lon, 0);
  }

  // Latitude and longitude to the picture position { x, y }; it may lie
  // outside the picture.
  function geoToPixel(c, lat, lon, width, height) {
    var centre = evaluate(c.LON, 0, 0);
    if (Math.abs(lon - centre) > 180) lon = longitudeNear(lon, centre);
    return {
      x: evaluate(c.X, lon, lat) + Math.floor(width / 2),
      y: evaluate(c.Y, lon, lat) + Math.floor(height / 2)
    };
  }

  var api = {
    evaluate: evaluate,
    fromVariables: fromVariables,
    pixelToGeo: pixelToGeo,
    geoToPixel: geoToPixel,
    normalLongitude: normalLongitude
  };
  root.TesserinCoefficients = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof globalThis !== "undefined" ? globalThis : this);
