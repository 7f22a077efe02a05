<!---
  chart-view.cfm: one view of a chart through CFX_TESSERIN, with pan buttons,
  zoom links, the cursor's latitude and longitude, and a click that recentres
  the view.

  The view lives in the URL (chart-view.cfm?chart=..&lat=..&lon=..&zoom=..),
  so every view can be bookmarked and a reload draws the same place again.
  Panning is post-redirect-get: the pan buttons POST a direction to the
  current view's URL, the page runs the tag with that DIR (the tag knows how
  far one step goes on this chart at this zoom) and answers 303 with the URL
  of the tag's new centre; the browser then GETs that view, which runs the
  tag with DIR= (no pan). A reload repeats the GET and never pans again.

  Runs under the Application.cfc beside it (sessions, the views folder, the
  sweep of old pictures) with the tag registered as CFX_TESSERIN (see the
  README).

  Nothing from the URL or the form reaches a file name: the chart comes from
  the list below by name, the picture's name is made here, and DIR is one of
  the eight directions or nothing.
--->

<!--- The folder of the charts below, with its trailing "/": the Debian
      package's copy of the sample chart. Its mark.bmp is blended into every
      picture. --->
<cfset chartFolder = "/usr/share/tesserin/charts/puget-sound/">

<!--- The charts a visitor may ask for (?chart=name), the first by default.
      The centre is where a view without a usable lat and lon starts, as
      texts in the URL's own form. --->
<cfset charts = ArrayNew(1)>
<cfset ArrayAppend(charts, {name = "puget-sound", file = "puget-sound.tif",
                            latitude = "47.603702", longitude = "-122.600000"})>

<cfset width = 400>
<cfset height = 300>
<cfset zooms = "50,100,200">
<cfset defaultZoom = "100">
<cfset directions = "NorthWest,North,NorthEast,West,East,SouthWest,South,SouthEast">
<cfset pageName = GetFileFromPath(GetCurrentTemplatePath())>

<cfif NOT StructKeyExists(request, "pictureFolder")>
  <cfthrow message="chart-view.cfm needs the Application.cfc beside it">
</cfif>
<cfset pictureFolder = request.pictureFolder>
<cfset pictureUrl = request.pictureUrl>

<!--- A coordinate from the URL, or fallback when the text is no plain
      decimal number (or lies outside lowest to highest, when given).
      IsNumeric is not enough: it takes texts such as "1e999", which
      overflow to infinity, and on some servers "NaN" or "Infinity", and the
      tag reads its attributes like atof, which reads "nan" and "inf" too.
      Digits with at most one point and fifteen places either side are
      always finite. --->
<cffunction name="coordinateOr" returntype="string" output="false">
  <cfargument name="text" type="string" required="true">
  <cfargument name="fallback" type="string" required="true">
  <cfargument name="lowest" type="numeric" required="false">
  <cfargument name="highest" type="numeric" required="false">
  <cfset var value = Trim(arguments.text)>
  <cfif NOT REFind("^-?[0-9]{1,15}(\.[0-9]{1,15})?$", value)>
    <cfreturn arguments.fallback>
  </cfif>
  <cfif StructKeyExists(arguments, "lowest") AND Val(value) LT arguments.lowest>
    <cfreturn arguments.fallback>
  </cfif>
  <cfif StructKeyExists(arguments, "highest") AND Val(value) GT arguments.highest>
    <cfreturn arguments.fallback>
  </cfif>
  <cfreturn value>
</cffunction>

<!--- The URL of a view. --->
<cffunction name="viewUrl" returntype="string" output="false">
  <cfargument name="chartName" type="string" required="true">
  <cfargument name="latitude" type="string" required="true">
  <cfargument name="longitude" type="string" required="true">
  <cfargument name="zoom" type="string" required="true">
  <cfreturn variables.pageName & "?chart=" & EncodeForURL(arguments.chartName)
            & "&lat=" & EncodeForURL(arguments.latitude) & "&lon=" & EncodeForURL(arguments.longitude)
            & "&zoom=" & EncodeForURL(arguments.zoom)>
</cffunction>

<!--- The details of a failure go to the server's log (they may name the
      chart's path); the visitor only gets the short text of the page. --->
<cffunction name="logFailure" returntype="void" output="false">
  <cfargument name="what" type="string" required="true">
  <cfargument name="exception" required="true">
  <cfset var text = arguments.what>
  <cfset var key = "">
  <cfloop list="type,message,detail" index="key">
    <cfif StructKeyExists(arguments.exception, key) AND IsSimpleValue(arguments.exception[key])>
      <cfset text = text & " | " & key & "=" & arguments.exception[key]>
    </cfif>
  </cfloop>
  <cflog file="tesserin-chart-view" type="error" text="#REReplace(text, '[\r\n]+', ' ', 'all')#">
</cffunction>

<cfparam name="URL.chart" default="">
<cfparam name="URL.lat" default="">
<cfparam name="URL.lon" default="">
<cfparam name="URL.zoom" default="">
<cfparam name="FORM.dir" default="">

<!--- The view the URL names, each part checked on its own: a part that does
      not pass falls back to the chart's centre or the default zoom. --->
<cfset chart = charts[1]>
<cfloop from="1" to="#ArrayLen(charts)#" index="i">
  <cfif Compare(charts[i].name, URL.chart) EQ 0>
    <cfset chart = charts[i]>
  </cfif>
</cfloop>
<cfset lat = coordinateOr(URL.lat, chart.latitude, -90, 90)>
<!--- Any finite longitude, with no range: a pan across 180 degrees runs on
      to 181 and beyond, which the tag takes as it gave it. --->
<cfset lon = coordinateOr(URL.lon, chart.longitude)>
<cfset zoom = defaultZoom>
<cfif ListFind(zooms, Trim(URL.zoom))>
  <cfset zoom = Trim(URL.zoom)>
</cfif>
<cfset homeUrl = viewUrl(chart.name, chart.latitude, chart.longitude, zoom)>

<!--- A POST pans: DIR is one of the eight directions (ListFind is
      case-sensitive, as the tag is), and anything else (nothing, two
      buttons' worth, a made-up text) pans nowhere and needs no tag at all.
      A GET draws the view where the URL says, with DIR= (no pan). --->
<cfset panning = CGI.REQUEST_METHOD EQ "POST">
<cfset dir = "">
<cfif panning AND ListFind(directions, FORM.dir)>
  <cfset dir = FORM.dir>
</cfif>
<cfset redirectTo = viewUrl(chart.name, lat, lon, zoom)>
<cfset pictureName = CreateUUID() & ".jpg">
<cfset hasPicture = false>
<cfset failed = false>

<cftry>
  <cfif NOT DirectoryExists(pictureFolder)>
    <cftry>
      <cfdirectory action="create" directory="#pictureFolder#">
      <cfcatch type="any">
        <!--- Another request made it in the meantime: that is as good. --->
        <cfif NOT DirectoryExists(pictureFolder)>
          <cfrethrow>
        </cfif>
      </cfcatch>
    </cftry>
  </cfif>

  <cfif NOT panning OR Len(dir)>
    <!--- The session values are only the tag's way of handing back the
          centre (the view itself lives in the URL): the exclusive lock
          keeps two tabs of one session from reading each other's, and the
          old values go first so that a centre the tag did not set cannot
          pass for a new one. The 48 coefficients land in this page's
          variables. --->
    <cflock scope="session" type="exclusive" timeout="10">
      <cfset StructDelete(Session, "Latitude")>
      <cfset StructDelete(Session, "Longitude")>
      <cfx_tesserin jpgpath="#pictureFolder##pictureName#"
                    dir="#dir#"
                    directory="#chartFolder#"
                    filename="#chart.file#"
                    latitude="#lat#"
                    longitude="#lon#"
                    zoom="#zoom#"
                    width="#width#"
                    height="#height#">
      <cfif NOT StructKeyExists(Session, "Latitude") OR NOT StructKeyExists(Session, "Longitude")>
        <cfthrow message="CFX_TESSERIN returned without setting Session.Latitude and Session.Longitude">
      </cfif>
      <cfset centre = {latitude = Session.Latitude, longitude = Session.Longitude}>
    </cflock>
    <cfset hasPicture = FileExists(pictureFolder & pictureName)>

    <cfif panning>
      <!--- This picture is never shown (the GET after the redirect draws
            its own), so it goes at once. --->
      <cfif hasPicture>
        <cffile action="delete" file="#pictureFolder##pictureName#">
      </cfif>
      <cfset redirectTo = viewUrl(chart.name, centre.latitude, centre.longitude, zoom)>
    <cfelseif NOT hasPicture>
      <!--- Not an error for the tag (a folder it may not write, a full
            disk): its own log says why, when that log is switched on. --->
      <cflog file="tesserin-chart-view" type="warning"
             text="CFX_TESSERIN wrote no picture at #pictureFolder##pictureName#">
    </cfif>
  </cfif>
  <cfcatch type="any">
    <cfset logFailure("chart-view.cfm: chart=#chart.name# lat=#lat# lon=#lon# zoom=#zoom# dir=#dir#", cfcatch)>
    <cfset failed = true>
  </cfcatch>
</cftry>

<!--- Outside the cftry: some servers end the request for cflocation with an
      exception of their own, which a catch-all must not swallow.
      addtoken="false": the session's tokens have no place in a URL that is
      bookmarked or passed on. --->
<cfif panning AND NOT failed>
  <cflocation url="#redirectTo#" addtoken="false" statuscode="303">
</cfif>

<cfoutput>
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Chart view</title></head>
<body>
<cfif failed>
  <p>This view could not be drawn.</p>
  <p><a href="#EncodeForHTML(homeUrl)#">Back to the chart's centre</a></p>
<cfelse>
  <form method="post" action="#EncodeForHTML(viewUrl(chart.name, lat, lon, zoom))#">
    <cfloop list="#directions#" index="direction">
      <button type="submit" name="dir" value="#EncodeForHTML(direction)#">#EncodeForHTML(direction)#</button>
    </cfloop>
  </form>
  <p>
    zoom
    <cfloop list="#zooms#" index="z">
      <cfif z EQ zoom>
        <strong>#EncodeForHTML(z)#</strong>
      <cfelse>
        <a href="#EncodeForHTML(viewUrl(chart.name, lat, lon, z))#">#EncodeForHTML(z)#</a>
      </cfif>
    </cfloop>
    &nbsp; <a href="#EncodeForHTML(homeUrl)#">Back to the chart's centre</a>
    <cfif ArrayLen(charts) GT 1>
      &nbsp; charts
      <cfloop from="1" to="#ArrayLen(charts)#" index="i">
        <a href="#EncodeForHTML(viewUrl(charts[i].name, charts[i].latitude, charts[i].longitude, zoom))#">#EncodeForHTML(charts[i].name)#</a>
      </cfloop>
    </cfif>
  </p>
  <cfif hasPicture>
    <img id="view" src="#EncodeForHTML(pictureUrl & pictureName)#"
         width="#EncodeForHTML(width)#" height="#EncodeForHTML(height)#"
         alt="Chart view" style="cursor: crosshair">
  <cfelse>
    <p>No picture this time.</p>
  </cfif>
  <p>Centre #EncodeForHTML(centre.latitude)#, #EncodeForHTML(centre.longitude)#;
     cursor <span id="where">-</span></p>

  <script src="chart-coefficients.js"></script>
  <script>
  // The 48 coefficients as the tag set them ("%.20f" texts). Inside a
  // script the HTML encoder is the wrong one (the script never decodes
  // entities), so these go through the JavaScript string encoder.
  const texts = {
    <cfloop list="X,Y,LAT,LON" index="polynomial"><cfloop from="0" to="11" index="k">#polynomial##k#: "#EncodeForJavaScript(Variables[polynomial & k])#", </cfloop>
    </cfloop>
  };
  const c = TesserinCoefficients.fromVariables(function (name) { return texts[name]; });
  const width = #Int(width)#, height = #Int(height)#;
  // This view's URL without its centre: a click keeps the chart and zoom.
  const here = "#EncodeForJavaScript(pageName & '?chart=' & EncodeForURL(chart.name) & '&zoom=' & EncodeForURL(zoom))#";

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
    // A click is a plain GET of the view there: bookmarkable, no pan.
    view.addEventListener("click", function (event) {
      const g = pixelToGeo(event.offsetX, event.offsetY);
      location.href = here + "&lat=" + g.lat.toFixed(6) + "&lon=" + g.lon.toFixed(6);
    });
  }
  </script>
</cfif>
</body>
</html>
</cfoutput>
