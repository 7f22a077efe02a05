// The texts the tesserin program shows a person: the one-line usage and the
// full help on the tag's attributes and page variables.
#ifndef TESSERIN_HOSTS_CLI_HELP_H
#define TESSERIN_HOSTS_CLI_HELP_H

extern const char CliUsageText[];
extern const char CliHelpText[];

#endif  // TESSERIN_HOSTS_CLI_HELP_H
