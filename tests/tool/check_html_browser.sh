#!/usr/bin/env bash
# The check's HTML report in headless Chromium: the report of the example
# set, of the fixture with every check and of hostile content each renders;
# after its script ran, the DOM holds one finding element per message of the
# JSON report, shows its filters, and holds no element that a value or a
# file name brought in; and a screenshot of each is taken.
# Usage: check_html_browser.sh TOOL EXAMPLES FIXTURES WORK
# Exit 77 (skipped) without chromium or python3.
set -euo pipefail
tool=$1 examples=$2 fixtures=$3 work=$4
for program in chromium python3; do
  command -v "$program" >/dev/null || {
    echo "$program is not installed: the browser test does not run"
    exit 77
  }
done
rm -rf "$work"
mkdir -p "$work/hostile"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The browser may not reach anything: the page must need nothing beyond itself.
browser=(chromium --headless --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --user-data-dir="$work/profile" "--window-size=1200,1500")
# Chromium's sandbox refuses to start as root.
[ "$(id -u)" = 0 ] && browser+=(--no-sandbox)

printf '[T]\nHOSTILE=<img src=x onerror=alert(1)>\nRTL=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d %%s\n' \
  >"$work/hostile/en.ini"
printf '[T]\nHOSTILE=<img src=x onerror=alert(1)>!\nRTL=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n<script>alert(2)</script>=x\n' \
  >"$work/hostile/<b>de.ini"

# report NAME DIR ARGS...: the HTML and JSON reports of one check run, the
# DOM after the page's script ran, and a screenshot.
report() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && "$tool" check "$@" --format html >"$work/$name.html" 2>"$work/$name.err") || true
  (cd "$dir" && "$tool" check "$@" --format json >"$work/$name.json" 2>>"$work/$name.err") || true
  "${browser[@]}" --dump-dom "file://$work/$name.html" >"$work/$name.dom" 2>"$work/$name.log" ||
    fail "chromium could not render $name.html"
  "${browser[@]}" --screenshot="$work/$name.png" "file://$work/$name.html" 2>>"$work/$name.log" ||
    fail "chromium took no screenshot of $name.html"
  [ -s "$work/$name.png" ] || fail "the screenshot of $name.html is empty"
  python3 - "$work/$name" <<'EOF' || fail "the DOM of $name.html: see above"
import html.parser, json, sys

base = sys.argv[1]
expected = [m["check"] for f in json.load(open(base + ".json"))["files"] for m in f["messages"]]

class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.findings, self.external, self.form_hidden = [], [], [], None
        self.shown, self.in_shown = "", False
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        if "data-check" in attrs:
            self.findings.append(attrs["data-check"])
        self.external += [v for k, v in attrs.items() if k in ("src", "href", "action")]
        if attrs.get("id") == "filters":
            self.form_hidden = "hidden" in attrs
        self.in_shown = attrs.get("id") == "shown"
    def handle_endtag(self, tag):
        self.in_shown = False
    def handle_data(self, data):
        if self.in_shown:
            self.shown += data

dom = Dom()
dom.feed(open(base + ".dom", encoding="utf-8").read())
problems = []
if dom.findings != expected:
    problems.append("findings %s, the JSON report %s" % (dom.findings, expected))
for tag in ("img", "b", "i"):
    if tag in dom.tags:
        problems.append("an element <%s> that a value brought in" % tag)
if dom.tags.count("script") != 1:
    problems.append("%d script elements" % dom.tags.count("script"))
if dom.external:
    problems.append("references outside the page: %s" % dom.external)
# The script ran, which it does only when the policy names its hash.
if dom.form_hidden is not False:
    problems.append("the filters are still hidden: the script did not run")
if dom.shown != "%d of %d findings shown" % (len(expected), len(expected)):
    problems.append("the filters say %r" % dom.shown)
for p in problems:
    print("%s.html: %s" % (base, p))
sys.exit(1 if problems else 0)
EOF
}

report example "$examples" de.ini en.ini --reference en.ini --statistics
report every-check "$fixtures/every-check" translation.ini bom.ini --reference ref.ini --base skin/
report hostile "$work/hostile" "<b>de.ini" --reference en.ini
grep -q 'dir="auto">שלום</pre>' "$work/hostile.dom" || fail "the Hebrew text is not shown in its direction"

[ "$failures" = 0 ] || exit 1
echo "the reports render in chromium; screenshots in $work"
