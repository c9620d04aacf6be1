"""What the tools share: a command line described by the script's docstring,
and the one-line report of a failure."""
import argparse
import signal
import sys


class Tool:
    def __init__(self, name, doc):
        # Interrupted, a tool ends as the signal ends any program, without a traceback.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        self.name = name
        summary, details = doc.split("\n\n", 1)
        # Help on standard output with status 0; wrong arguments give the usage
        # on standard error with status 2.
        self.parser = argparse.ArgumentParser(
            prog=name,
            description=summary,
            epilog=details,
            formatter_class=argparse.RawDescriptionHelpFormatter,
            allow_abbrev=False,
        )

    def fail(self, message):
        print(self.name + ": " + message, file=sys.stderr)
        sys.exit(1)

    def fail_with(self, error, doing):
        """Ends on an OSError with what was being done and the system's reason."""
        self.fail("%s: %s" % (doing, error.strerror or error))
