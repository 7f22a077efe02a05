<!---
  chart-view.cfm: one view of a chart through CFX_TESSERIN, with pan buttons,
  the cursor's latitude and longitude, and a click that recentres the view.

  Needs session management (this.sessionManagement = true in Application.cfc)
  and the tag registered as CFX_TESSERIN (see the README). The pictures go to
  views/ beside this page: a folder the server's user can write and the web
  server serves. Every view is a new file; clear out old ones from time to
  time (a scheduled task, or cron).
--->
<cfset chartDirectory = "/usr/share/tesserin/charts/puget-sound/">
<cfset chartFile = "puget-sound.tif">
<cfset pictureFolder = ExpandPath("views/")>
<cfset pictureName = CreateUUID() & ".jpg">
<cfset width = 400>
<cfset height = 300>

<cfparam name="URL.dir" default="">
<cfparam name="URL.lat" default="">
<cfparam name="URL.lon" default="">
<cfparam name="URL.zoom" default="">

<cflock scope="session" type="exclusive" timeout="10">
  <cfif NOT StructKeyExists(Session, "Latitude")>
    <!--- The Seattle waterfront. --->
    <cfset Session.Latitude = 47.6062>
    <cfset Session.Longitude = -122.3321>
    <cfset Session.Zoom = 100>
  </cfif>
  <cfif IsNumeric(URL.lat) AND IsNumeric(URL.lon)>
    <cfset Session.Latitude = URL.lat>
    <cfset Session.Longitude = URL.lon>
  </cfif>
  <cfif ListFind("50,100,200", URL.zoom)>
    <cfset Session.Zoom = URL.zoom>
  </cfif>

  <cftry>
    <!--- Pans one step in the direction DIR names and sets Session.Latitude
          and Session.Longitude to the new centre, then the 48 coefficients
          X0 to LON11 in this page's variables. --->
    <cfx_tesserin jpgpath="#pictureFolder##pictureName#"
                  dir="#URL.dir#"
                  directory="#chartDirectory#"
                  filename="#chartFile#"
                  latitude="#Session.Latitude#"
                  longitude="#Session.Longitude#"
                  zoom="#Session.Zoom#"
                  width="#width#"
                  height="#height#">
    <cfcatch type="any">
      <cfset failure = cfcatch>
    </cfcatch>
  </cftry>
  <cfset centre = Session.Latitude & ", " & Session.Longitude>
</cflock>

<cfoutput>
<!DOCTYPE html>
<html>
<head><title>Chart view</title></head>
<body>
<cfif IsDefined("failure")>
  <p>#HTMLEditFormat(failure.message)#: #HTMLEditFormat(failure.detail)#</p>
<cfelse>
  <p>
    <a href="?dir=NorthWest">NW</a> <a href="?dir=North">N</a> <a href="?dir=NorthEast">NE</a>
    <a href="?dir=West">W</a> <a href="?dir=East">E</a>
    <a href="?dir=SouthWest">SW</a> <a href="?dir=South">S</a> <a href="?dir=SouthEast">SE</a>
    &nbsp; zoom <a href="?zoom=50">50</a> <a href="?zoom=100">100</a> <a href="?zoom=200">200</a>
  </p>
  <cfif FileExists(pictureFolder & pictureName)>
    <img id="view" src="views/#pictureName#" width="#width#" height="#height#"
         alt="Chart view" style="cursor: crosshair">
  <cfelse>
    <!--- The tag logged why (a picture it could not allocate, say). --->
    <p>No picture this time.</p>
  </cfif>
  <p>Centre #HTMLEditFormat(centre)#; cursor <span id="where">-</span></p>

  <script src="chart-coefficients.js"></script>
  <script>
  // The 48 coefficients as the tag set them ("%.20f" texts).
  const texts = {
    <cfloop list="X,Y,LAT,LON" index="polynomial"><cfloop from="0" to="11" index="k">#polynomial##k#: "#Variables[polynomial & k]#", </cfloop>
    </cfloop>
  };
  const c = TesserinCoefficients.fromVariables(function (name) { return texts[name]; });
  const width = #width#, height = #height#;

  // Mouse position in the picture (pixels from its top-left corner) to
  // latitude and longitude.
  function pixelToGeo(mouseX, mouseY) {
    return TesserinCoefficients.pixelToGeo(c, mouseX, mouseY, width, height);
  }

  const view = document.getElementById("view");
  const where = document.getElementById("where");
  if (view) {
    view.addEventListener("mousemove", function (event) {
      const g = pixelToGeo(event.offsetX, event.offsetY);
      where.textContent = g.lat.toFixed(5) + ", " + g.lon.toFixed(5);
    });
    view.addEventListener("click", function (event) {
      const g = pixelToGeo(event.offsetX, event.offsetY);
      location.href = "?lat=" + g.lat.toFixed(6) + "&lon=" + g.lon.toFixed(6);
    });
  }
  </script>
</cfif>
</body>
</html>
</cfoutput>
