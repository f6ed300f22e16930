#ifndef SMFLAT_MESSAGES_H
#define SMFLAT_MESSAGES_H

// The converter's own messages and its readers' and writer's reports. Each
// is printed with "%s: " and `reportname` (smflat/globals.h) in front when
// that is set, so every line of a batch run names its file.

// Prints the formatted text on standard error.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "error: %s\n" on standard output and flushes it, so that a log
// holding both output streams keeps the messages in their order.
void reporterror(const char* message);
// Prints "warning: %s\n" on standard error.
void reportwarning(const char* message);

#endif
