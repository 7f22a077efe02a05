// What the tesserin program tells its user before it runs the tag: each
// attribute value that the tag will replace or ignore, as GDAL's tools warn
// of values they cannot take. The tag's own behaviour is not changed; its
// rules are read here as it reads them (attribute_text.h).
#ifndef TESSERIN_HOSTS_CLI_WARNINGS_H
#define TESSERIN_HOSTS_CLI_WARNINGS_H

#include <string>
#include <vector>

#include "table_request.h"

// One line a value, without its line feed, naming the attribute, the value
// and what the tag does instead: a ZOOM other than 50, 100 or 200; a WIDTH or
// HEIGHT outside 100 to 500; a LATITUDE or LONGITUDE that is no number, or
// off the earth; a DIR that names none of North, South, East and West in the
// tag's spelling; a JPGPATH where something stands already.
std::vector<std::string> AttributeWarnings(const CTableRequest& request);

#endif  // TESSERIN_HOSTS_CLI_WARNINGS_H
