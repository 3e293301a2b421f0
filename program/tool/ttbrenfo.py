"""The compiler behind tool/ttbrenfo.bat: the TTX document -> the font.

    ttbrenfo.py [--reader=fonttools] DOCUMENT FONT SETTINGS

fontTools compiles every table. The TTX stage writes the glyph order, the
metrics and the outlines in one fixed layout, which is read here with a few
byte-level patterns per glyph instead of one Python call per XML attribute,
and the glyphs are compiled on all processors. The tables before the glyph
order (the template) go through fontTools' XML reader. A document that
differs from that layout in any way is read whole by fontTools' XML reader,
as plain ttx reads it; both roads give the same font, byte for byte.

After reading, the batch's own steps:
- what depends on the glyphs is worked out from the glyph order: the
  character maps (uni + 4 hex digits, u + 5 or 6 beyond the BMP), the OS/2
  Unicode ranges, first and last character and average width, the post
  glyph names; so one template serves every glyph table;
- hhea and OS/2 line metrics from the settings' q_hasc ... q_wdsc when all
  eight are integers (the TTX stage stores them from the source font), and
  with them OS/2 fsSelection bit 7 (use the typographic metrics) set when
  q_tuse is 1 and cleared when 0, as the source font has it;
- the glyphs named in the list beside the document (kq2012.nomap for
  kq2012.ttx, one name a line; the TTX stage writes it) stay out of the
  character maps: the source font lacks their characters;
- OS/2 weight and width class and the style bits of fsSelection (all but
  bit 7) from q_wght, q_wdth and q_fsel, head.macStyle's bold and italic
  bits with them; vhea's ascent, descent and line gap from q_vasc, q_vdsc
  and q_vgap (the TTX stage stores them from the source font);
- each glyph with an outline gets its left side bearing at the outline's
  left edge and its top side bearing at its vertical origin - yMax: the
  vertical origin stands the document's tsb above the picture's top
  (q_pic + q_ysp), so the glyph sits in its vertical cell where the source font
  puts it; glyphs without outline keep the document's bearings;
- head.created and head.modified are the time of the compile
  (SOURCE_DATE_EPOCH when set).
Faults that fontTools would report without naming anything are looked for
first and told in one sentence each.
"""
import array
import contextlib
import gc
import itertools
import math
import operator
import os
import re
import signal
import stat
import sys


# ------------------------------------------------------------ the process
# Set up before anything slow is loaded: a stop of the batch (TERM, HUP,
# INT) or its end, however it ends (the parent-death signal, asked of the
# kernel), ends the compile at once and removes the font in progress, and
# the workers end with this process; nothing outlives a stopped batch.

def end_with_parent(signum):
    """Asks for signum when the parent ends; False where that cannot be
    asked."""
    try:
        import ctypes
        return ctypes.CDLL(None, use_errno=True).prctl(1, signum, 0, 0, 0) == 0  # PR_SET_PDEATHSIG
    except (ImportError, OSError, AttributeError):
        return False


def stopped(signum=None, frame=None):
    if len(sys.argv) >= 4:
        try:
            os.remove(sys.argv[-2])  # the font being written
        except OSError:
            pass
    os._exit(143)


COMPILER_PID = os.getpid()


def live_with_batch():
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, stopped)
    end_with_parent(signal.SIGTERM)
    # The batch (KQ_BATCH_PID) may have ended before the request was made.
    parent = os.environ.get("KQ_BATCH_PID")
    if parent and parent != str(os.getppid()):
        stopped()


def worker_ends_with_parent():
    """A worker of the glyph pool: killed with the compiler, and quiet when
    the pool ends it."""
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, signal.SIG_DFL)
    end_with_parent(signal.SIGKILL)
    # The compiler may have ended between the fork and the request.
    if os.getppid() != COMPILER_PID:
        os._exit(143)


if __name__ == "__main__":
    live_with_batch()

from fontTools.misc.xmlReader import XMLReader
from fontTools.ttLib import TTFont, newTable, getTableClass
from fontTools.ttLib.ttFont import GlyphOrder
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphCoordinates
from fontTools.misc.roundTools import otRound
from fontTools.misc.timeTools import timestampNow

EM = 256                 # head.unitsPerEm of a document without one
PICTURE_SIDE = 256       # the pictures' side without q_pic
NAME_LIMIT = 63          # PostScript's longest glyph name
LINE_KEYS = ("q_hasc", "q_hdsc", "q_hgap", "q_tasc", "q_tdsc", "q_tgap", "q_wasc", "q_wdsc")
USE_TYPO_METRICS = 1 << 7
SHOWN = 10               # faults of one kind told one by one
MOST_GLYPHS = 65535      # maxp's glyph count is 16 bits
MOST_POINTS = 32767      # fontTools stores the contours' end points signed
MOST_CONTOURS = 32767    # the glyph's contour count is signed 16 bits
SETTINGS_FILE = "tool/kq2012.ini"
# The shipped glyph table's document takes about 52 MB; a finer picture with
# curves a few times that. A larger one is no document of the TTX stage's,
# and reading it would take memory by the gigabyte.
MOST_DOCUMENT_BYTES = 1 << 30
# Each line metric key, the field that takes it and the field's range.
KEY_FIELDS = (("q_hasc", "hhea ascent", -32768, 32767), ("q_hdsc", "hhea descent", -32768, 32767),
              ("q_hgap", "hhea lineGap", -32768, 32767), ("q_tasc", "OS/2 sTypoAscender", -32768, 32767),
              ("q_tdsc", "OS/2 sTypoDescender", -32768, 32767), ("q_tgap", "OS/2 sTypoLineGap", -32768, 32767),
              ("q_wasc", "OS/2 usWinAscent", 0, 65535), ("q_wdsc", "OS/2 usWinDescent", 0, 65535),
              ("q_wght", "OS/2 usWeightClass", 0, 65535), ("q_wdth", "OS/2 usWidthClass", 0, 65535),
              ("q_fsel", "OS/2 fsSelection", 0, 65535), ("q_vasc", "vhea ascent", -32768, 32767),
              ("q_vdsc", "vhea descent", -32768, 32767), ("q_vgap", "vhea lineGap", -32768, 32767))
VERTICAL_KEYS = ("q_vasc", "q_vdsc", "q_vgap")
STYLE_BITS = 0x037F      # fsSelection but bit 7, which goes with the line metrics
FS_ITALIC, FS_BOLD = 1 << 0, 1 << 5
MAC_BOLD, MAC_ITALIC = 1 << 0, 1 << 1


def say(text):
    print("ttbrenfo: " + text, flush=True)


class Refused(Exception):
    """The document cannot become a font; the message says why."""


class Unrecognised(Exception):
    """The document leaves the TTX stage's layout: fontTools reads it."""


# ----------------------------------------------------------------- settings

def read_settings(path):
    """key (lower case) -> value, as the program's settings store reads them:
    lines trimmed, the first line of a key wins, keys without regard to
    ASCII case."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return {}
    utf8 = data.startswith(b"\xef\xbb\xbf")
    if utf8:
        data = data[3:]
    try:
        data.decode("utf-8" if utf8 else "gbk")
        plain = not re.search(rb"[\x00-\x08\x0b\x0c\x0e-\x1f]", data)
    except UnicodeDecodeError:
        plain = False
    if not plain:
        raise Refused("the settings file %s is not GBK text (saved as UTF-16, or not a settings file?): settings "
                      "are lines of key=value in GBK." % SETTINGS_FILE)
    values = {}
    for raw in re.split(rb"\r\n|\r|\n", data):
        line = raw.strip(bytes(range(0x21)))
        if not line or line == b"*" or b"=" not in line:
            continue
        key, value = line.split(b"=", 1)
        values.setdefault(key.strip(bytes(range(0x21))).lower(), value.strip(bytes(range(0x21))))
    return values


def setting_int(values, key):
    """The key's integer value, or None when missing or not an integer."""
    value = values.get(key.encode("ascii"))
    if value is None or not re.fullmatch(rb"[+-]?[0-9]+", value):
        return None
    return int(value)


# ------------------------------------------------------------ the document

def require_bounded(path):
    """Refuses a document beyond the bound before anything reads it."""
    try:
        size = os.stat(path).st_size
    except OSError:
        return  # the reader says why
    if size > MOST_DOCUMENT_BYTES:
        raise Refused("the document %s holds %d bytes, more than the %d (1 GiB) that a TTX document of this "
                      "program may take; it is not read." % (path, size, MOST_DOCUMENT_BYTES))


def read_bounded(f, path):
    data = f.read(MOST_DOCUMENT_BYTES + 1)
    if len(data) > MOST_DOCUMENT_BYTES:
        raise Refused("the document %s holds more than %d bytes (1 GiB), more than a TTX document of this program "
                      "may take; it is not read." % (path, MOST_DOCUMENT_BYTES))
    return data


def why(e):
    """What went wrong in an element, in a few words."""
    if isinstance(e, KeyError):
        return "the attribute or entry %s is missing" % e
    text = str(e).strip().splitlines()
    if isinstance(e, (ValueError, SyntaxError)) and text and "malformed node" in text[0]:
        return "a value is not a number or text that fontTools takes"
    return "%s%s" % (type(e).__name__, ": " + text[-1] if text else "")


class DocumentReader(XMLReader):
    """fontTools' XML reader that tells which element of which table it
    could not take, and on which line of the document."""

    def _parseFile(self, file):
        from xml.parsers.expat import ParserCreate
        self.parser = parser = ParserCreate()
        parser.StartElementHandler = self._startElementHandler
        parser.EndElementHandler = self._endElementHandler
        parser.CharacterDataHandler = self._characterDataHandler
        while True:
            chunk = file.read(0x4000)
            parser.Parse(chunk, not chunk)
            if not chunk:
                break

    def _startElementHandler(self, name, attrs):
        if self.stackSize == 2:
            self.element_line = self.parser.CurrentLineNumber
        try:
            super()._startElementHandler(name, attrs)
        except Refused:
            raise
        except Exception as e:
            raise Refused("the document cannot be read at its element <%s> on line %d: %s."
                          % (name, self.parser.CurrentLineNumber, why(e)))

    def _endElementHandler(self, name):
        if self.stackSize != 3 or self.contentOnly:
            return super()._endElementHandler(name)
        element, attrs = self.root[0], self.root[1]
        try:
            super()._endElementHandler(name)
        except Refused:
            raise
        except Exception as e:
            named = ' name="%s"' % attrs["name"] if "name" in attrs else ""
            raise Refused("the element <%s%s> of the %s table (line %d of the document) cannot be read: %s."
                          % (element, named, self.currentTable.tableTag.strip(), self.element_line, why(e)))


def import_document(font, path_or_file):
    """TTFont.importXML with the reader above."""
    if "maxp" in font and "post" in font:
        font.getGlyphOrder()
    DocumentReader(path_or_file, font).read()


# -------------------------------------------------------------- fast reader

NUM = rb"(-?(?:0|[1-9][0-9]*))"
GNAME = rb'([^"<&\x00-\x1f]*)'
GLYPH_ID = re.compile(rb'<GlyphID id="-?[0-9]+" name="' + GNAME + rb'"/>\r\n')
VMTX = re.compile(rb'<mtx name="' + GNAME + rb'" height="' + NUM + rb'" tsb="' + NUM + rb'"/>\r\n')
HMTX = re.compile(rb'<mtx name="' + GNAME + rb'" width="' + NUM + rb'" lsb="' + NUM + rb'"/>\r\n')
GLYPH = re.compile(
    rb'<TTGlyph name="' + GNAME + rb'"(?:/>| xMin="' + NUM + rb'" yMin="' + NUM + rb'" xMax="' + NUM +
    rb'" yMax="' + NUM + rb'">\r\n((?:<contour>(?:\r\n<pt [^>]*/>)*\r\n</contour>\r\n)*)'
    rb'<instructions><assembly>\r\n</assembly></instructions>\r\n</TTGlyph>)')
POINT = re.compile(rb'\r\n<pt x="' + NUM + rb'" y="' + NUM + rb'" on="([01])"/>')
ON_FLAG = bytes.maketrans(b"01", b"\x00\x01")
BLANK = re.compile(rb"[\r\n]*")

DOC = b""  # the document, shared with the forked workers


def section(data, start_tag, end_tag, at):
    """Body of the section that starts at `at` with start_tag + CR LF."""
    start = data.find(b"\n" + start_tag + b"\r\n", at)
    if start < 0:
        raise Unrecognised(start_tag)
    if at and not BLANK.fullmatch(data, at, start + 1):
        raise Unrecognised(start_tag)
    body = start + 1 + len(start_tag) + 2
    end = data.find(b"\r\n" + end_tag, body)
    if end < 0:
        raise Unrecognised(end_tag)
    return body, end + 2, end + 2 + len(end_tag)


def whole_lines(pattern, data, begin, end):
    """Every match of pattern covering data[begin:end] but for one empty
    line at the end."""
    found = pattern.findall(data, begin, end)
    if pattern.sub(b"", data[begin:end]) not in (b"", b"\r\n"):
        raise Unrecognised(pattern.pattern[:12])
    return found


def outline_fault(name, coords, contours):
    """The sentence that tells why TrueType cannot store the outline, or
    None; coords are whole numbers, x and y in turn, as they are written."""
    points = len(coords) // 2
    if contours > MOST_CONTOURS:
        return "the outline of glyph %s has %d contours; a glyph may have at most %d." % (name, contours,
                                                                                          MOST_CONTOURS)
    if points > MOST_POINTS:
        return "the outline of glyph %s has %d points; a glyph may have at most %d." % (name, points, MOST_POINTS)
    if not points:
        return None
    low, high = min(coords), max(coords)
    if low < -32768 or high > 32767:
        return "the outline of glyph %s reaches %d; a coordinate must lie within -32768..32767." % (
            name, low if low < -32768 else high)
    if high - low <= 32767:
        return None
    # The glyph stores each point as the step from the one before it.
    for axis, letter in enumerate("xy"):
        values = coords[axis::2]
        if max(values) - min(values) <= 32767:
            continue
        for i, step in enumerate(map(operator.sub, values[1:], values[:-1])):
            if not -32768 <= step <= 32767:
                return ("the outline of glyph %s steps %d in %s from the point (%d, %d) to the next, (%d, %d); "
                        "the step between two points must lie within -32768..32767."
                        % (name, step, letter, coords[2 * i], coords[2 * i + 1], coords[2 * i + 2],
                           coords[2 * i + 3]))
    return None


def a_program():
    program = ttProgram.Program()
    program.fromXML("assembly", {}, ["\n"], None)
    return program


def read_glyph_range(bounds):
    """Reads and compiles the glyph elements of DOC[begin:end]: per glyph
    (name, data, contours, bounds, maxp values) or (name, None, sentence)
    when TrueType cannot store the outline."""
    begin, end = bounds
    out = []
    at = begin
    table = newTable("glyf")
    program = a_program()
    for m in GLYPH.finditer(DOC, begin, end):
        if not BLANK.fullmatch(DOC, at, m.start()):
            raise Unrecognised("glyf")
        at = m.end()
        name = m.group(1).decode("latin-1")
        glyph = Glyph()
        if m.group(2) is None:
            glyph.xMin = glyph.yMin = glyph.xMax = glyph.yMax = 0
            out.append((name, b"", 0, (0, 0, 0, 0), None))
            continue
        glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax = (int(m.group(i)) for i in range(2, 6))
        body = m.group(6)
        contours = body.split(b"\r\n</contour>\r\n")[:-1]
        ends, total, found = [], 0, []
        for contour in contours:
            points = POINT.findall(contour)
            if contour.count(b"<pt ") != len(points):
                raise Unrecognised("pt")
            total += len(points)
            ends.append(total - 1)
            found.append(points)
        if not contours:
            glyph.program = program
            out.append((name, b"", 0, (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax), None))
            continue
        flat = list(itertools.chain.from_iterable(itertools.chain.from_iterable(found)))
        flags = bytearray(b"".join(flat[2::3]).translate(ON_FLAG))
        del flat[2::3]
        coords = array.array("d", map(int, flat))
        fault = outline_fault(name, coords, len(contours))
        if fault:
            out.append((name, None, fault))
            continue
        glyph.numberOfContours = len(contours)
        glyph.coordinates = GlyphCoordinates()
        glyph.coordinates._a = coords
        glyph.flags = flags
        glyph.endPtsOfContours = ends
        glyph.program = program
        data = glyph.compile(table, True)
        out.append((name, data, glyph.numberOfContours, (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax),
                    (len(coords) // 2, len(ends))))
    if not BLANK.fullmatch(DOC, at, end):
        raise Unrecognised("glyf")
    return out


@contextlib.contextmanager
def whole_number_coordinates_at_c_speed():
    """fontTools' glyph compile walks the coordinates one Python call per
    point. For coordinates that are all whole numbers, as the fast reader's
    are, these give the same values without a call per point: iterating
    gives the (int, int) pairs that indexing gives, rounding is the same
    floor(v + 0.5), the differences the same float subtractions. Only while
    the fast reader compiles: fontTools' reader, which reads any number,
    needs the methods as they are."""
    to_int = GlyphCoordinates.toInt
    patched = ("__iter__", "toInt", "absoluteToRelative")
    own = {name: GlyphCoordinates.__dict__.get(name) for name in patched}

    def iterate(self):
        a = self._a
        return zip(map(int, a[::2]), map(int, a[1::2]))

    def rounded(self, *, round=otRound):
        if round is not otRound:
            return to_int(self, round=round)
        self._a = array.array("d", map(math.floor, map((0.5).__add__, self._a)))

    def to_relative(self):
        a = self._a
        for k in (0, 1):
            v = a[k::2]
            a[k::2] = array.array("d", map(operator.sub, v, itertools.chain((0.0,), v)))

    GlyphCoordinates.__iter__ = iterate
    GlyphCoordinates.toInt = rounded
    GlyphCoordinates.absoluteToRelative = to_relative
    try:
        yield
    finally:
        for name in patched:
            if own[name] is None:
                delattr(GlyphCoordinates, name)  # none of its own: Python iterates by index
            else:
                setattr(GlyphCoordinates, name, own[name])


class CompiledGlyph(Glyph):
    """A glyph compiled by fontTools in a worker: what the table code asks
    of a glyph, and its bytes."""

    def __init__(self, data, contours, box, maxp):
        self.numberOfContours = contours
        self.xMin, self.yMin, self.xMax, self.yMax = box
        self._data, self._maxp = data, maxp

    def expand(self, glyfTable):
        pass

    def compile(self, glyfTable, recalcBBoxes=True):
        return self._data

    def getMaxpValues(self):
        return self._maxp


def processors():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def read_glyphs(ranges):
    workers = min(processors(), len(ranges))
    if workers > 1:
        # What the workers inherit stays out of their garbage collector,
        # which would otherwise touch, and so copy, every page of it.
        gc.freeze()
        try:
            import multiprocessing
            pool = multiprocessing.get_context("fork").Pool(workers, initializer=worker_ends_with_parent)
        except (ImportError, OSError, ValueError):
            pool = None
        if pool is not None:
            try:
                return list(itertools.chain.from_iterable(pool.map(read_glyph_range, ranges, chunksize=1)))
            finally:
                pool.terminate()
    return list(itertools.chain.from_iterable(map(read_glyph_range, ranges)))


def read_fast(path):
    """The font as fontTools' XML reader would load it, the outline faults
    and the bounds of the glyphs with outlines."""
    global DOC
    with open(path, "rb") as f:
        DOC = data = read_bounded(f, path)
    go_body, go_end, go_close = section(data, b"<GlyphOrder>", b"</GlyphOrder>", 0)
    head_end = go_body - len(b"<GlyphOrder>\r\n")
    head = data[:head_end]
    if re.search(rb"<(GlyphOrder|glyf|hmtx|vmtx)\b|<!|<\?(?!xml version)", head) \
            or not head.startswith(b'<?xml version="1.0" encoding="ISO-8859-1"?>\r\n'):
        raise Unrecognised("head")
    vm_body, vm_end, vm_close = section(data, b"<vmtx>", b"</vmtx>", go_close)
    hm_body, hm_end, hm_close = section(data, b"<hmtx>", b"</hmtx>", vm_close)
    gl_body = data.find(b"\n<glyf>\r\n", hm_close)
    gl_close = data.rfind(b"\r\n</glyf>\r\n</ttFont>")
    if gl_body < 0 or gl_close < gl_body or not BLANK.fullmatch(data, hm_close, gl_body + 1) \
            or not BLANK.fullmatch(data, gl_close + len(b"\r\n</glyf>\r\n</ttFont>")):
        raise Unrecognised("glyf")
    gl_body += len(b"\n<glyf>\r\n")

    order = [n.decode("latin-1") for n in whole_lines(GLYPH_ID, data, go_body, go_end)]
    vmtx = whole_lines(VMTX, data, vm_body, vm_end)
    hmtx = whole_lines(HMTX, data, hm_body, hm_end)
    if not order or not vmtx or not hmtx:
        raise Unrecognised("empty section")

    # Glyphs in pieces of about equal size, cut where a glyph starts.
    pieces = processors() * 4
    cuts = [gl_body]
    step = max(1, (gl_close - gl_body) // pieces)
    while True:
        nxt = data.find(b"\r\n<TTGlyph ", cuts[-1] + step, gl_close)
        if nxt < 0:
            break
        cuts.append(nxt)
    cuts.append(gl_close)
    with whole_number_coordinates_at_c_speed():
        glyphs = read_glyphs(list(zip(cuts, cuts[1:])))
    if not glyphs:
        raise Unrecognised("no glyph")

    font = TTFont(recalcBBoxes=True, recalcTimestamp=False)
    import io
    import_document(font, io.BytesIO(head + b"</ttFont>\r\n"))
    table = GlyphOrder("GlyphOrder")
    font["GlyphOrder"] = table
    table.glyphOrder = order
    font.setGlyphOrder(order)
    for tag, rows in (("vmtx", vmtx), ("hmtx", hmtx)):
        t = getTableClass(tag)(tag)
        font[tag] = t
        t.metrics = {n.decode("latin-1"): (int(a), int(b)) for n, a, b in rows}
    glyf = getTableClass("glyf")("glyf")
    font["glyf"] = glyf
    glyf.glyphs = {}
    glyf.glyphOrder = font.getGlyphOrder()
    faults, boxes = [], {}
    for item in glyphs:
        name = item[0]
        if item[1] is None:
            faults.append((name, item[2]))
            glyf.glyphs[name] = Glyph()
            continue
        name, gdata, contours, box, maxp = item
        glyf.glyphs[name] = CompiledGlyph(gdata, contours, box, maxp)
        if contours:
            boxes[name] = box
        else:
            boxes.pop(name, None)
    return font, faults, boxes


def read_with_fonttools(path):
    font = TTFont(recalcBBoxes=True, recalcTimestamp=False)
    import_document(font, path)
    if "glyf" not in font:
        raise Refused("the document has no glyf table")
    glyf = font["glyf"]
    if not hasattr(glyf, "glyphs"):
        raise Refused("the glyf table of the document holds no glyph (no TTGlyph element).")
    faults, boxes = [], {}
    for name, glyph in glyf.glyphs.items():
        coords = getattr(glyph, "coordinates", None)
        if glyph.numberOfContours > 0 and coords is not None:
            fault = outline_fault(name, [otRound(v) for v in coords._a], glyph.numberOfContours)
            if fault:
                faults.append((name, fault))
                continue
        if glyph.numberOfContours:
            glyph.recalcBounds(glyf)
            boxes[name] = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
    return font, faults, boxes


# ------------------------------------------------------------------- checks

NAME_IDS = {0: "copyright", 1: "family", 2: "subfamily", 3: "unique id", 4: "full name", 5: "version",
            6: "PostScript name", 8: "manufacturer", 9: "designer", 11: "web link"}
LANGUAGES = {0x409: "English", 0x804: "Chinese"}


def told(faults, sentence):
    for fault in faults[:SHOWN]:
        say(sentence(fault))
    if len(faults) > SHOWN:
        say("... and %d more like that." % (len(faults) - SHOWN))
    return len(faults)


def units_per_em(font):
    """The document's em: the drawing's pixels per em."""
    return font["head"].unitsPerEm if "head" in font and font["head"].unitsPerEm else EM


def picture_top(settings):
    """Where the pictures' top row lies in the font's units: q_pic + q_ysp."""
    side = setting_int(settings, "q_pic")
    return (side if side and side > 0 else PICTURE_SIDE) + (setting_int(settings, "q_ysp") or 0)


def metric_faults(font, boxes, settings):
    """(glyph, sentence) for each advance or side bearing that hmtx or vmtx
    cannot store, as the font will carry them: glyphs with an outline get
    their bearings from it (the top one with the settings' q_ysp)."""
    ysp = setting_int(settings, "q_ysp") or 0
    top = picture_top(settings)
    faults, by_ysp = [], []
    for tag, advance, bearing in (("hmtx", "advance width", "left side bearing"),
                                  ("vmtx", "advance height", "top side bearing")):
        metrics = font[tag].metrics if tag in font else {}
        for name in font.getGlyphOrder():
            if name not in metrics:
                continue
            size, side = metrics[name]
            if not 0 <= size <= 65535:
                faults.append((name, "glyph %s has the %s %d in %s; an advance must lie within 0..65535."
                                     % (name, advance, size, tag)))
            box = boxes.get(name)
            if box is not None:
                if tag == "hmtx":
                    continue  # the outline's left edge, a coordinate in range
                side = top + side - box[3]
                if not -32768 <= side <= 32767 and not by_ysp:
                    # One setting is at fault: told once.
                    by_ysp.append((name, "the setting q_ysp=%d in %s gives glyph %s the top side bearing %d "
                                         "(q_pic + q_ysp + the document's tsb %d less the outline's top %d); a side "
                                         "bearing must lie within -32768..32767."
                                   % (ysp, SETTINGS_FILE, name, side, metrics[name][1], box[3])))
                continue
            if not -32768 <= side <= 32767:
                faults.append((name, "glyph %s has the %s %d in %s; a side bearing must lie within -32768..32767."
                                     % (name, bearing, side, tag)))
    return by_ysp + faults


def check(font, outline_faults, boxes=None, settings=None):
    """Tells every fault that stops the compile, one sentence each; gives
    how many there were."""
    order = font.getGlyphOrder()
    n = 0
    if len(order) > MOST_GLYPHS:
        say("the glyph order holds %d glyphs; a TrueType font may hold at most %d: shorten the glyph table "
            "kq2012gdat.dat." % (len(order), MOST_GLYPHS))
        n += 1
    for key in LINE_KEYS + ("q_ysp", "q_tuse"):
        raw = (settings or {}).get(key.encode("ascii"))
        if raw not in (None, b"", b"nil") and setting_int(settings, key) is None:
            say("the setting %s=%s in %s is not a whole number (blanks around it are fine): mend it there."
                % (key, raw.decode("gbk", "replace"), SETTINGS_FILE))
            n += 1
    for key, field, low, high in KEY_FIELDS:
        value = setting_int(settings or {}, key)
        if value is not None and not low <= value <= high:
            say("the setting %s=%d in %s is out of range; it becomes the %s, which takes %d..%d."
                % (key, value, SETTINGS_FILE, field, low, high))
            n += 1
    count = {}
    for name in order:
        count[name] = count.get(name, 0) + 1
    glyphs = font["glyf"].glyphs if "glyf" in font else {}
    n += told([name for name in glyphs if name not in count],
              lambda name: "the glyph %s is in glyf but not in the glyph order; every outline needs its glyph in "
                           "the glyph order." % name)
    n += told([name for name in count if name not in glyphs],
              lambda name: "the glyph %s of the glyph order has no outline element (TTGlyph) in glyf." % name)
    n += told([name for name in count if count[name] > 1],
             lambda name: "the glyph name %s stands %d times in the glyph order; every glyph needs a name of its own "
                          "(the glyph table kq2012gdat.dat names it more than once)." % (name, count[name]))
    n += told([name for name in count if len(name) > NAME_LIMIT],
              lambda name: "the glyph name %s is %d characters long; a glyph name may have at most %d."
                           % (name, len(name), NAME_LIMIT))
    n += told(outline_faults, lambda f: f[1])
    n += told(metric_faults(font, boxes or {}, settings or {}), lambda f: f[1])
    # The name table addresses its texts with 16-bit offsets and lengths,
    # one copy of each distinct text, in the order of the sorted records.
    texts, size, long_ones = {}, 0, []
    names = sorted(getattr(font["name"], "names", [])) if "name" in font else []
    for record in names:
        try:
            text = record.toBytes()
        except Exception:
            continue
        if text in texts:
            continue
        texts[text] = size
        if size > 0xFFFF or len(text) > 0xFFFF:
            long_ones.append((record, size, len(text)))
        size += len(text)

    def too_long(f):
        record, start, length = f
        what = "name %d (%s, %s)" % (record.nameID, NAME_IDS.get(record.nameID, "other"),
                                     LANGUAGES.get(record.langID, "language 0x%X" % record.langID))
        if length > 0xFFFF:
            return ("the naming value of %s takes %d bytes; one value may take at most 65535 bytes "
                    "(32767 characters)." % (what, length))
        return ("the naming value of %s starts at byte %d of the name table's texts; all naming values together "
                "may take at most 65535 bytes before the last one starts (2 bytes a character): shorten them."
                % (what, start))
    n += told(long_ones, too_long)
    return n


# ------------------------------------------------------------- batch steps

UNI = re.compile(r"uni([0-9A-F]{4})\Z")
U = re.compile(r"u([0-9A-F]{5,6})\Z")


def code_point(name):
    m = UNI.match(name) or U.match(name)
    if not m:
        return None
    code = int(m.group(1), 16)
    return None if 0xD800 <= code < 0xE000 or code > 0x10FFFF else code


def unmapped_path(document):
    return os.path.splitext(document)[0] + ".nomap"


def read_unmapped(document):
    """The glyph names listed beside the document; none without the list.
    Anything there but a plain file is refused."""
    path = unmapped_path(document)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except FileNotFoundError:
        return frozenset()
    except OSError as e:
        raise Refused("the list of glyphs to leave out of the character map %s cannot be read: %s."
                      % (path, e.strerror))
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise Refused("%s is not a plain file; it should list the glyphs to leave out of the character map."
                          % path)
        data = f.read()
    return frozenset(n.decode("latin-1") for n in (line.strip() for line in data.splitlines()) if n)


def map_characters(font, unmapped=frozenset()):
    codes = {}
    for name in font.getGlyphOrder():
        if name in unmapped:
            continue
        code = code_point(name)
        if code is not None:
            codes.setdefault(code, name)
    bmp = {c: n for c, n in codes.items() if c <= 0xFFFF}
    if "cmap" not in font:
        font["cmap"] = newTable("cmap")
        font["cmap"].tableVersion = 0
    subtables = []
    plan = [(4, 0, 3, bmp), (4, 3, 1, bmp)]
    if len(bmp) < len(codes):
        plan += [(12, 0, 4, codes), (12, 3, 10, codes)]
    for fmt, platform, encoding, mapping in plan:
        sub = CmapSubtable.newSubtable(fmt)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = dict(mapping)
        subtables.append(sub)
    font["cmap"].tables = subtables
    return len(codes)


def apply_steps(font, boxes, settings, unmapped=frozenset()):
    map_characters(font, unmapped)
    if "OS/2" in font:
        os2 = font["OS/2"]
        os2.recalcUnicodeRanges(font)
        os2.recalcAvgCharWidth(font)
    if "post" in font and font["post"].formatType == 2.0:
        font["post"].extraNames = []
        font["post"].mapping = {}
    metrics = [setting_int(settings, key) for key in LINE_KEYS]
    if None not in metrics:
        hasc, hdsc, hgap, tasc, tdsc, tgap, wasc, wdsc = metrics
        if "hhea" in font:
            font["hhea"].ascent, font["hhea"].descent, font["hhea"].lineGap = hasc, hdsc, hgap
        if "OS/2" in font:
            os2 = font["OS/2"]
            os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = tasc, tdsc, tgap
            os2.usWinAscent, os2.usWinDescent = wasc, wdsc
            use_typo = setting_int(settings, "q_tuse")
            if use_typo in (0, 1):
                os2.fsSelection = os2.fsSelection & ~USE_TYPO_METRICS | (USE_TYPO_METRICS if use_typo else 0)
    style = [setting_int(settings, key) for key in ("q_wght", "q_wdth", "q_fsel")]
    if None not in style and "OS/2" in font:
        os2 = font["OS/2"]
        os2.usWeightClass, os2.usWidthClass = style[0], style[1]
        os2.fsSelection = os2.fsSelection & ~STYLE_BITS | style[2] & STYLE_BITS
        if "head" in font:
            mac = font["head"].macStyle & ~(MAC_BOLD | MAC_ITALIC)
            font["head"].macStyle = mac | (MAC_BOLD if style[2] & FS_BOLD else 0) | \
                (MAC_ITALIC if style[2] & FS_ITALIC else 0)
    vertical = [setting_int(settings, key) for key in VERTICAL_KEYS]
    if None not in vertical and "vhea" in font:
        font["vhea"].ascent, font["vhea"].descent, font["vhea"].lineGap = vertical
    top = picture_top(settings)
    hmtx = font["hmtx"].metrics if "hmtx" in font else {}
    vmtx = font["vmtx"].metrics if "vmtx" in font else {}
    for name, (xmin, ymin, xmax, ymax) in boxes.items():
        if name in hmtx:
            hmtx[name] = (hmtx[name][0], xmin)
        if name in vmtx:
            vmtx[name] = (vmtx[name][0], top + vmtx[name][1] - ymax)
    if "head" in font:
        # SOURCE_DATE_EPOCH, when set, stands for the time (reproducible builds).
        font["head"].created = font["head"].modified = timestampNow()
    return None not in metrics


def main(argv):
    reader = "fast"
    if argv and argv[0].startswith("--reader="):
        reader = argv.pop(0).split("=", 1)[1]
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    document, output, ini = argv
    try:
        require_bounded(document)
        settings = read_settings(ini)
        loaded = None
        if reader == "fast":
            try:
                loaded = read_fast(document)
            except Unrecognised:
                say("the document is not laid out as the TTX stage writes it: fontTools' XML reader reads it "
                    "(slower).")
        if loaded is None:
            loaded = read_with_fonttools(document)
        font, outline_faults, boxes = loaded
        if check(font, outline_faults, boxes, settings):
            return 1
        order = font.getGlyphOrder()
        with_outline = sum(1 for name in order if name in boxes)
        say("%d of %d glyphs have outlines." % (with_outline, len(order)))
        if with_outline == 0:
            say("WARNING: no glyph has an outline, the font will show nothing: run the tracer (bmp->eps) and "
                "the TTX stage (eps->ttx) first. Compiling it all the same.")
        unmapped = read_unmapped(document)
        left_out = [name for name in order if name in unmapped and code_point(name) is not None]
        if left_out:
            say("%d glyphs left out of the character map (the source font lacks their characters, or their text is not "
                "GBK): %s%s."
                % (len(left_out), ", ".join(left_out[:5]), ", ..." if len(left_out) > 5 else ""))
        if apply_steps(font, boxes, settings, unmapped):
            say("line metrics from the settings (q_hasc ... q_wdsc).")
        font.save(output)
    except Refused as e:
        say(str(e))
        return 1
    except KeyError as e:
        # fontTools asks for a table the document lacks.
        missing = re.fullmatch(r"'(.*)' table not found", str(e.args[0]) if e.args else "")
        if not missing:
            say("fault: %s" % why(e))
        else:
            say("the document has no %s table, which the font needs." % missing.group(1).strip())
        return 1
    except Exception as e:  # fontTools' own faults, told in one line
        text = str(e).strip().splitlines()
        say("fault: %s%s" % (type(e).__name__, ": " + text[-1] if text else ""))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
