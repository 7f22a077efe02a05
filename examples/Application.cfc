<!---
  Application.cfc for chart-view.cfm: sessions on (CFX_TESSERIN hands the new
  centre back in Session.Latitude and Session.Longitude, so a page without a
  session scope gets an error from the tag), the pictures' folder, a sweep of
  old pictures, and a last-resort error handler.

  It governs every page in this folder and below it: copy the folder into
  the site as it is, not into a folder that has an Application.cfc of its
  own (that one would stop applying here).
--->
<cfcomponent output="false">

  <!--- One application per copy of this folder: two copies on one server
        keep their own sessions and their own sweep. --->
  <cfset this.name = "tesserin-chart-view-" & Hash(GetCurrentTemplatePath())>
  <cfset this.sessionManagement = true>
  <!--- A session only carries the tag's answer from the tag to the page in
        the same request (the view itself lives in the URL), so it can be
        short. --->
  <cfset this.sessionTimeout = CreateTimeSpan(0, 0, 20, 0)>
  <cfset this.setClientCookies = true>

  <!--- Where the pictures go and how the web server finds them: views/
        beside this file, served as static files. The folder is created by
        chart-view.cfm when missing; the server's user must be allowed to
        create and write it. --->
  <cfset variables.pictureFolder = GetDirectoryFromPath(GetCurrentTemplatePath()) & "views/">
  <cfset variables.pictureUrl = "views/">

  <!--- The sweep of old pictures. The tag never replaces a file, so every
        view is a new JPEG; something has to remove them.

        It runs here, in onRequestEnd, rather than as a scheduled-task page:
        it needs no task in the server's administrator or cron, starts
        working the moment the folder is installed, and leaves no URL that
        deletes files for anyone to call. A site with no visitors keeps its
        last pictures until the next visit, which costs nothing.

        The work a request can be charged with is bounded: at most one
        request per sweepIntervalSeconds (for the whole application) lists
        the folder, and it deletes at most sweepMaxDeletes pictures, oldest
        first. The folder settles near (views per minute x age); should the
        views per interval exceed sweepMaxDeletes, raise it or shorten the
        interval, or the folder grows. --->
  <cfset variables.pictureMaxAgeMinutes = 60>
  <cfset variables.sweepIntervalSeconds = 60>
  <cfset variables.sweepMaxDeletes = 100>
  <!--- Only names of the page's own making (CreateUUID() & ".jpg") are
        removed, so a views folder shared with something else loses nothing
        else. --->
  <cfset variables.pictureNamePattern = "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{16}\.jpg$">

  <cffunction name="onRequestStart" returntype="boolean" output="false">
    <cfargument name="targetPage" type="string" required="true">
    <cfset request.pictureFolder = variables.pictureFolder>
    <cfset request.pictureUrl = variables.pictureUrl>
    <cfreturn true>
  </cffunction>

  <cffunction name="onRequestEnd" returntype="void" output="false">
    <cfargument name="targetPage" type="string" required="true">
    <!--- A sweep that fails (a folder the server may not list, say) must not
          spoil the page it runs after: it is logged and tried again at the
          next interval. --->
    <cftry>
      <cfset sweepOldPictures()>
      <cfcatch type="any">
        <cflog file="tesserin-chart-view" type="warning"
               text="#oneLine('picture sweep failed: ' & cfcatch.message & ' ' & cfcatch.detail)#">
      </cfcatch>
    </cftry>
  </cffunction>

  <cffunction name="sweepOldPictures" access="private" returntype="void" output="false">
    <cfset var claimed = false>
    <cfset var pictures = "">
    <cfset var attempts = 0>
    <cfset var failures = 0>
    <cfset var cutoff = DateAdd("n", -variables.pictureMaxAgeMinutes, Now())>

    <!--- Claim the sweep under a short lock and sweep outside it, so that
          the requests arriving meanwhile neither wait for the sweep nor run
          one of their own. --->
    <cflock name="#this.name#-picture-sweep" type="exclusive" timeout="5" throwontimeout="false">
      <cfif NOT StructKeyExists(application, "nextPictureSweep")
            OR DateCompare(Now(), application.nextPictureSweep) GTE 0>
        <cfset application.nextPictureSweep = DateAdd("s", variables.sweepIntervalSeconds, Now())>
        <cfset claimed = true>
      </cfif>
    </cflock>
    <cfif NOT claimed OR NOT DirectoryExists(variables.pictureFolder)>
      <cfreturn>
    </cfif>

    <cfdirectory action="list" directory="#variables.pictureFolder#" name="pictures"
                 filter="*.jpg" type="file" sort="datelastmodified ASC">
    <cfloop query="pictures">
      <!--- Oldest first: the first picture young enough to keep ends the
            sweep. Attempts count, not successes, so a folder of files the
            server may not delete still stops at sweepMaxDeletes. --->
      <cfif attempts GTE variables.sweepMaxDeletes OR DateCompare(pictures.dateLastModified, cutoff) GTE 0>
        <cfbreak>
      </cfif>
      <cfif REFindNoCase(variables.pictureNamePattern, pictures.name)>
        <cfset attempts = attempts + 1>
        <cftry>
          <cffile action="delete" file="#variables.pictureFolder##pictures.name#">
          <cfcatch type="any">
            <!--- Usually another request or another server sharing the
                  folder removed it first; counted, logged once below. --->
            <cfset failures = failures + 1>
          </cfcatch>
        </cftry>
      </cfif>
    </cfloop>
    <cfif failures GT 0>
      <cflog file="tesserin-chart-view" type="warning"
             text="picture sweep: #failures# of #attempts# old pictures could not be deleted">
    </cfif>
  </cffunction>

  <!--- Anything chart-view.cfm does not catch itself. The details go to the
        log; the visitor gets a short text that names no file or folder. --->
  <cffunction name="onError" returntype="void" output="true">
    <cfargument name="exception" required="true">
    <cfargument name="eventName" type="string" required="true">
    <!--- cflocation and cfabort end a request by an exception of their own
          on some servers; that is no error. --->
    <cfif StructKeyExists(arguments.exception, "rootCause")
          AND IsStruct(arguments.exception.rootCause)
          AND StructKeyExists(arguments.exception.rootCause, "type")
          AND arguments.exception.rootCause.type EQ "coldfusion.runtime.AbortException">
      <cfreturn>
    </cfif>
    <cflog file="tesserin-chart-view" type="error"
           text="#oneLine(arguments.eventName & ': ' & describe(arguments.exception))#">
    <cftry>
      <cfcontent reset="true" type="text/html; charset=utf-8">
      <cfheader statuscode="500" statustext="Internal Server Error">
      <cfcatch type="any">
        <!--- Part of the page has gone out already: the text follows it. --->
      </cfcatch>
    </cftry>
    <cfoutput><!DOCTYPE html>
<html><head><title>Chart view</title></head>
<body><p>Sorry, the chart view is not available just now.</p></body></html></cfoutput>
  </cffunction>

  <cffunction name="describe" access="private" returntype="string" output="false">
    <cfargument name="exception" required="true">
    <cfset var text = "">
    <cfset var key = "">
    <cfset var where = "">
    <cfloop list="type,message,detail" index="key">
      <cfif StructKeyExists(arguments.exception, key) AND IsSimpleValue(arguments.exception[key])>
        <cfset text = text & key & "=" & arguments.exception[key] & " | ">
      </cfif>
    </cfloop>
    <cfif StructKeyExists(arguments.exception, "tagContext") AND IsArray(arguments.exception.tagContext)
          AND ArrayLen(arguments.exception.tagContext)>
      <cfset where = arguments.exception.tagContext[1]>
      <cfset text = text & "at=" & where.template & ":" & where.line>
    </cfif>
    <cfreturn text>
  </cffunction>

  <!--- A log line is one line: a message with line breaks in it would read
        as several entries. --->
  <cffunction name="oneLine" access="private" returntype="string" output="false">
    <cfargument name="text" type="string" required="true">
    <cfreturn REReplace(arguments.text, "[\r\n]+", " ", "all")>
  </cffunction>

</cfcomponent>
