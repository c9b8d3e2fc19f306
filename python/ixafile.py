"""Reads Ixa data files (the files orbiscat writes) into numpy arrays.

    import ixafile
    blocks = ixafile.read("example/spheres.ixa")
    image = blocks[0].data          # numpy array, shape (Dim_2, Dim_1)
    title = blocks[0].header["Title"]

An Ixa data file is a sequence of blocks. Each block is a text header ("{", one
"key = value ;" line per key, padding, "}") followed by a binary part holding one
n-dimensional array. The first block may be a general block whose keys every data block
inherits.

read(path) returns an IxaFile: a list of the data blocks in file order, with the general
block (or None) in its attribute `general`. Each Block has
    chain   the chain key ("Image.Psd" for images, "Image.Error" for their variances, ...)
    key     the block key (the image number as text, "All" for the general block)
    number  the image number as an int (None when the key is not a number)
    header  a dict of the header keys in file order with their decoded values (str);
            continuation keys ("Title~1", ...) are joined into their key's value
    data    a numpy array, or None for a block without "Dim_1" (no binary data)
and block.value(key) looks a key up as the format does (case and blanks ignored, a key
missing in the block taken from the general block). blocks.block(number, chain) finds a
block by image number ("Image.Psd" by default).

The array has numpy's row-major shape (Dim_n, ..., Dim_2, Dim_1): the first index is the
slow one, so a pixel (i_1, i_2) of an image is data[i_2, i_1]. It is in this machine's
byte order and in the normal raster configuration (a stored "DataRasterConfiguration" is
undone). Its type follows "DataType":

    UnsignedByte uint8   SignedByte int8   UnsignedShort uint16   SignedShort int16
    UnsignedInteger uint32   SignedInteger int32   Unsigned64 uint64   Signed64 int64
    FloatValue float32   DoubleValue float64

QuadrupleValue (IEEE binary128) has no numpy type (numpy's longdouble is not binary128
on x86-64), and UnAssigned has no item size: reading such a block raises IxaError. A
non-zero "DataValueOffset" is added to every value: float arrays keep their type, integer
arrays become int64 (uint64 for Unsigned64 values that stay non-negative). The keys that
describe the array ("Dim_1", ..., "DataType", "ByteOrder", "Compression", ...) are taken
from the general block when the block lacks them; their defaults are FloatValue,
HighByteFirst, no compression, offset 0, raster configuration 1.

Compression: binary parts with "Compression" = GzipCompression or ZCompression, and whole
files compressed with gzip or as a zlib stream, recognised by their first bytes, or by the
name (an extension that starts with ".gz", ".ixagz" or ".Z", any case) when the content is
neither plain nor a known stream. Files of several compressed members (as appending to a
compressed file writes them) read as the concatenation of the members. A compressed binary
part is one stream that may take its whole binary part (values that deflate cannot shrink
are stored in more bytes than they hold); a gzip part of several members, as older versions
wrote parts above 1 MiB, reads as the concatenation of its members.

A file that ends inside its last block (a killed run, a full disk, a compressed file cut
short) gives the blocks before that block, with a warning (UserWarning) naming the file and
the position of the block left out; a compressed file cut short warns once more, with the
number of bytes decoded.

A binary part kept in another file ("IXA_BinaryFileName", relative to the data file's
folder) is read from there. Blocks whose ids are duplicated or missing are named by their
position in the file (the general block counting as 1), with a warning, as the C++ library
names them.

A file that cannot be read as an Ixa data file raises IxaError (a subclass of ValueError)
whose text names the file and, where it helps, the byte position; a missing file raises
OSError as open() does.
"""

import math
import os
import re
import warnings
import zlib

import numpy as np

__all__ = ["IxaError", "Block", "IxaFile", "read"]


class IxaError(ValueError):
    """The file is not a readable Ixa data file."""


# ---- Vocabularies -------------------------------------------------------------------------

# DataType: written name and the two accepted aliases, then the numpy type (None: no numpy
# type) and the item size in bytes.
_DATA_TYPES = (
    (("UnsignedByte", "Unsigned8", "UnsignedByte"), "u1", 1),
    (("SignedByte", "Signed8", "SignedByte"), "i1", 1),
    (("UnsignedShort", "Unsigned16", "UnsignedShort"), "u2", 2),
    (("SignedShort", "Signed16", "SignedShort"), "i2", 2),
    (("UnsignedInteger", "Unsigned32", "UnsignedLong"), "u4", 4),
    (("SignedInteger", "Signed32", "SignedLong"), "i4", 4),
    (("Unsigned64", "Unsigned64", "Unsigned64"), "u8", 8),
    (("Signed64", "Signed64", "Signed64"), "i8", 8),
    (("FloatValue", "FloatIEEE32", "Float"), "f4", 4),
    (("DoubleValue", "FloatIEEE64", "Double"), "f8", 8),
    (("QuadrupleValue", "FloatIEEE128", "Quadruple"), None, 16),
    (("UnAssigned", "UnAssigned", "UnAssigned"), None, 0),
)

# ByteOrder: numpy's byte-order character. "FixedByteOrder" is read as an order that
# differs from the machine's, which on the little-endian machines the writer runs on means
# high byte first.
_BYTE_ORDERS = ((("LowByteFirst",), "<"), (("HighByteFirst",), ">"), (("FixedByteOrder",), ">"))

_GZIP_WBITS = 31
_GZIP_MAGIC = b"\x1f\x8b"

# Compression: accepted names, then the zlib window bits of the stream (None: uncompressed).
_COMPRESSIONS = (
    (("None", "UnCompressed", "NoSpecificValue", "1"), None),
    (("GzipCompression", "Gzip", "2"), _GZIP_WBITS),
    (("ZCompression", "Z", "3"), 15),
)

_WHITE = b" \t\r\n\f\v"
_SKIPPED = re.compile(rb"[ \t\r\n\f\v;]*")  # before a key: white space and ";"
_KEY_TEXT = re.compile(rb"[^=;\r\n}]*")
_HEADER_END = b"\r\n}\n"
_MAX_KEY = 64
_MAX_VALUE = 2048
_GENERAL_CHAIN = "General"


def _reduced(key):
    """A key as the format compares it: printable non-blank characters only, at most 64,
    upper-cased."""
    return "".join(c for c in key[:_MAX_KEY] if c.isprintable() and not c.isspace()).upper()


def _lookup(table, name):
    """The table row whose names include `name` (case and blanks ignored), or None."""
    wanted = _reduced(name)
    for names, *rest in table:
        if any(_reduced(n) == wanted for n in names):
            return rest
    return None


# ---- Blocks -------------------------------------------------------------------------------


class Block:
    """One block of a data file: its chain and block key, its header keys and its array."""

    def __init__(self, chain, key, header, data=None, general=None):
        self.chain = chain
        self.key = key
        self.header = header
        self.data = data
        self._general = general
        try:
            self.number = int(key)
        except ValueError:
            self.number = None

    def value(self, key, default=None):
        """The decoded value of `key` (case and blanks ignored); a key missing here is
        taken from the general block unless it begins with "IXA_", as the format says."""
        found = _block_reader(self.header, self._general)(key)
        return default if found is None else found

    def __repr__(self):
        shape = None if self.data is None else self.data.shape
        dtype = None if self.data is None else self.data.dtype
        return f"Block({self.key}.{self.chain}, keys={len(self.header)}, data={shape} {dtype})"


class IxaFile(list):
    """The data blocks of a file in file order; `general` is the general block or None."""

    def __init__(self, name, blocks, general):
        super().__init__(blocks)
        self.name = name
        self.general = general

    def block(self, number, chain="Image.Psd"):
        """The block with this image number in this chain (KeyError if there is none)."""
        for b in self:
            if b.number == number and _reduced(b.chain) == _reduced(chain):
                return b
        raise KeyError(f"{self.name}: no block {number} in chain {chain}")


def _find(header, key):
    wanted = _reduced(key)
    for k, v in header.items():
        if _reduced(k) == wanted:
            return v
    return None


# ---- Header text --------------------------------------------------------------------------


def _text(raw):
    """Header bytes as text: UTF-8 where they are, else Latin-1 (byte for byte)."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


_ESCAPES = {":": ";", ")": "}", "(": "{", "s": " ", "t": "\t", "f": "\f", "v": "\v",
            "n": "\n", "r": "\r", "l": "\n"}


def _decode_value(value):
    """The text a raw value stands for: quotes, escapes and line breaks undone."""
    n = len(value)
    i = 0
    while i < n and value[i] in " \t\r\n\f\v":
        i += 1
    if i < n and value[i] == '"':
        i += 1
    out = []
    kept = 0  # text up to here came from escapes and is never trimmed
    while i < n:
        c = value[i]
        i += 1
        if c in "\r\n":
            continue
        if c != "\\":
            out.append(c)
            continue
        if i >= n:
            break  # a backslash at the very end is dropped
        d = value[i]
        i += 1
        if d in "\r\n":  # line continuation
            if d == "\r" and i < n and value[i] == "\n":
                i += 1
            continue
        out.append(_ESCAPES.get(d, d))
        kept = len(out)
    while len(out) > kept and out[-1] in " \t\r\n\f\v":
        out.pop()
    if len(out) > kept and out[-1] == '"':
        out.pop()
    return "".join(out)


def _continuation(key):
    """(base key, depth) of a continuation key "key~n" (n a positive integer), else None."""
    base, tilde, depth = key.partition("~")
    if tilde and depth.strip().isdigit() and int(depth) > 0:
        return base, int(depth)
    return None


def _parse_header(buf, start, end, where):
    """Reads the symbols of the header text buf[start:end] (after its "{") into a dict of
    raw key -> raw value, in file order. where(pos) names a position for error texts."""
    symbols = {}
    reduced = {}  # reduced key -> key as first stored, so equal keys replace the value
    p = start
    while True:
        # A key: white space, comments ("#" right after a line feed) and ";" go first.
        while p < end:
            p = _SKIPPED.match(buf, p, end).end()
            if p >= end:
                break
            c = buf[p]
            if c == 0x23 and p > 0 and buf[p - 1] == 0x0A:
                while p < end and buf[p] not in b"\r\n":
                    p += 1
                p += 2 if p < end and buf[p] == 0x0D else 1
            else:
                break
        if p >= end:
            raise IxaError(f"{where(p)}: the header ends without its end marker")
        if buf[p] == 0x7D:  # "}"
            q = p + 1
            if q < end and buf[q] == 0x0D:
                q += 1
            if q >= end or buf[q] != 0x0A:
                raise IxaError(f"{where(p)}: end marker '}}' not followed by a line end")
            return symbols
        q = _KEY_TEXT.match(buf, p, end).end()
        if q >= end or buf[q] == 0x7D:
            raise IxaError(f"{where(q)}: separator '=' not found after a key")
        if buf[q] != 0x3D:  # text without "=" before ";" or a line end is ignored
            p = q + 1
            continue
        key = bytes(c if c not in _WHITE else 0x20 for c in buf[p:q])[:_MAX_KEY]
        if key and key[-1] in _WHITE:
            key = key[:-1]
        p = q + 1
        while p < end and buf[p] in _WHITE:
            p += 1
        q = buf.find(b";", p, end)
        if q < 0:
            raise IxaError(f"{where(p)}: terminator ';' not found after the value of {_text(key)}")
        value = buf[p:min(q, p + _MAX_VALUE)]
        if value and value[-1] in _WHITE:
            value = value[:-1]
        p = q + 1
        key_text = _text(key)
        r = _reduced(key_text)
        if r in reduced:
            symbols[reduced[r]] = _text(value)
        else:
            reduced[r] = key_text
            symbols[key_text] = _text(value)


def _decoded_header(symbols):
    """Raw symbols -> decoded values, continuation keys joined into their key's value."""
    header = {}
    parts = {}  # reduced base key -> {depth: decoded part}
    for key, raw in symbols.items():
        cont = _continuation(key)
        if cont is not None:
            parts.setdefault(_reduced(cont[0]), {})[cont[1]] = (key, _decode_value(raw))
        else:
            header[key] = _decode_value(raw)
    joined = set()
    for key in header:
        more = parts.get(_reduced(key), {})
        depth = 1
        while depth in more:
            header[key] += more[depth][1]
            joined.add(more[depth][0])
            depth += 1
    for more in parts.values():  # continuations without their key stay as they are
        for key, text in more.values():
            if key not in joined:
                header[key] = text
    return header


def _find_header_end(buf, start, boundary):
    """The position behind the header that starts at `start`, or None: with a boundary of
    at least 4 the end marker must end on a multiple of it, else the first "}" followed by
    an optional CR and a LF ends the header."""
    if boundary >= 4:
        pos = start + boundary
        while pos <= len(buf):
            tail = buf[pos - 4:pos]
            if 0 in tail:
                return None
            if tail == _HEADER_END:
                return pos
            pos += boundary
        return None
    p = start
    while p < len(buf):
        c = buf[p]
        if c == 0:
            return None
        if c == 0x7D:
            q = p + 1
            if q < len(buf) and buf[q] == 0x0D:
                q += 1
            if q < len(buf) and buf[q] == 0x0A:
                return q + 1
        p += 1
    return None


# ---- Binary data --------------------------------------------------------------------------


def _integer(block_value, key, where, default=None):
    text = block_value(key)
    if text is None:
        return default
    try:
        return int(text.strip())
    except ValueError:
        raise IxaError(f"{where}: {key} = '{text}' is not an integer") from None


def _raster_order(naxes, number):
    """Order vector (element i-1 for stored axis i: +-k, axis k of the normal array,
    reversed when negative) of a raster configuration number for `naxes` axes."""
    n9 = min(naxes, 9)
    count = 2**n9 * math.factorial(n9)
    d = abs(number)
    if not 1 <= d <= count:
        return None
    order = [0] * n9
    a = count
    for m in range(n9, 0, -1):
        a //= 2 * m
        g = (d - 1) // (2 * a)
        d -= 2 * a * g
        negative = a < d
        if negative:
            d -= a
        free = [i for i, v in enumerate(order) if v == 0]
        order[free[m - g - 1]] = -m if negative else m
    if number < 0:
        inverse = [0] * n9
        for i, v in enumerate(order):
            inverse[abs(v) - 1] = (i + 1) if v > 0 else -(i + 1)
        order = inverse
    return order + list(range(10, naxes + 1))


def _normalize_raster(stored, order):
    """The normal array of `stored` (numpy axis n-j is stored axis j) for an order vector."""
    n = len(order)
    for j, o in enumerate(order, start=1):
        if o < 0:
            stored = np.flip(stored, axis=n - j)
    perm = [0] * n
    for j, o in enumerate(order, start=1):
        perm[n - abs(o)] = n - j
    return np.ascontiguousarray(stored.transpose(perm))


def _add_offset(arr, offset, where):
    if offset == 0:
        return arr
    if arr.dtype.kind == "f":
        return arr + arr.dtype.type(offset)
    lo = int(arr.min()) + offset if arr.size else 0
    hi = int(arr.max()) + offset if arr.size else 0
    # 64-bit sums are done modulo 2**64, which is exact whenever the result fits the type.
    if arr.dtype == np.uint64 and lo >= 0 and hi < 2**64:
        return arr + np.uint64(offset % 2**64)
    if -(2**63) <= lo and hi < 2**63:
        if arr.dtype.itemsize == 8:
            return (arr.view(np.uint64) + np.uint64(offset % 2**64)).view(np.int64)
        return arr.astype(np.int64) + np.int64(offset)
    raise IxaError(f"{where}: DataValueOffset {offset} takes values outside 64-bit integers")


def _dimensions(block_value, where):
    """The sizes of "Dim_1", "Dim_2", ... up to the first missing key (Dim_1 fastest)."""
    dims = []
    while True:
        size = _integer(block_value, f"Dim_{len(dims) + 1}", where)
        if size is None:
            return dims
        if size < 0:
            raise IxaError(f"{where}: Dim_{len(dims) + 1} = {size} is negative")
        dims.append(size)


def _array(block_value, binary, where):
    """The block's array from its binary part (bytes), or None without "Dim_1"."""
    dims = _dimensions(block_value, where)
    if not dims:
        return None
    type_name = block_value("DataType") or "FloatValue"
    row = _lookup(_DATA_TYPES, type_name)
    if row is None:
        raise IxaError(f"{where}: unknown DataType '{type_name}'")
    code, item = row
    if code is None:
        raise IxaError(f"{where}: DataType {type_name} has no numpy type")
    order_name = block_value("ByteOrder") or "HighByteFirst"
    order = _lookup(_BYTE_ORDERS, order_name)
    if order is None:
        raise IxaError(f"{where}: unknown ByteOrder '{order_name}'")
    compression_name = block_value("Compression") or "None"
    compression = _lookup(_COMPRESSIONS, compression_name)
    if compression is None:
        raise IxaError(f"{where}: unknown Compression '{compression_name}'")
    offset = _optional_integer(block_value, "DataValueOffset", 0, where)
    raster = _optional_integer(block_value, "DataRasterConfiguration", 1, where)

    count = int(np.prod(dims, dtype=object))
    size = count * item
    wbits = compression[0]
    stored = binary[:size] if wbits is None else _inflate_part(binary, wbits, size, where)
    if len(stored) != size:
        raise IxaError(f"{where}: binary part holds {len(stored)} bytes, the array needs {size}")

    dtype = np.dtype(order[0] + code)
    arr = np.frombuffer(stored, dtype=dtype).astype(dtype.newbyteorder("="))
    if raster != 1:
        vector = _raster_order(len(dims), raster)
        if vector is None:
            raise IxaError(f"{where}: bad DataRasterConfiguration {raster} for {len(dims)} axes")
        stored_dims = [dims[abs(o) - 1] for o in vector]
        arr = _normalize_raster(arr.reshape(stored_dims[::-1]), vector)
    arr = arr.reshape(dims[::-1])
    return _add_offset(arr, offset, where)


def _inflate_part(binary, wbits, size, where):
    """The bytes of a compressed binary part of `size` stored bytes. The stream is read from
    the whole part, not from its first `size` bytes: few values or noise deflate into more
    bytes than they hold. A gzip stream that ends before the array is full goes on with the
    member behind it (older writers made a member of each MiB); bytes that do not start a
    member are the part's padding and end the data. Never inflates beyond size + 1 bytes."""
    pieces = []
    got = 0
    rest = binary
    while True:
        inflater = zlib.decompressobj(wbits)
        try:
            piece = inflater.decompress(rest, size + 1 - got)
        except zlib.error as e:
            raise IxaError(f"{where}: compressed binary part is damaged ({e})") from None
        pieces.append(piece)
        got += len(piece)
        if got > size:
            raise IxaError(f"{where}: compressed binary part holds more than {size} bytes")
        if not inflater.eof:
            raise IxaError(f"{where}: compressed binary part ends inside its stream")
        rest = inflater.unused_data
        if got == size or wbits != _GZIP_WBITS or rest[:2] != _GZIP_MAGIC:
            return b"".join(pieces)


def _optional_integer(block_value, key, default, where):
    # As the C++ library does: an unreadable value is reported and the default used.
    try:
        return _integer(block_value, key, where, default)
    except IxaError as e:
        warnings.warn(f"{e}; using {key} = {default}")
        return default


# ---- Files --------------------------------------------------------------------------------


def _compression_by_name(path):
    """zlib window bits for a compressed file name, else None. The extension is the text
    from the last "." of the name."""
    name = os.fspath(path)
    dot = name.rfind(".")
    ext = name[dot:].lower() if dot >= 0 else ""
    if ext[:2] == ".z":
        return 15
    if ext[:6] == ".ixagz" or ext[:3] == ".gz":
        return 31
    return None


def _compression_by_content(buf):
    if buf[:3] == b"\x1f\x8b\x08":
        return 31
    if len(buf) >= 2 and buf[0] == 0x78 and buf[1] in (0x01, 0x5E, 0x9C, 0xDA):
        return 15
    return None


def _inflate_file(buf, wbits, name):
    """The contents of a compressed file; members written one after the other are joined. A
    file cut short (a full disk, a broken transfer) gives what could be decoded, with a
    warning: the blocks it holds whole are read, as the C++ library reads them."""
    out = []
    rest = buf
    while rest:
        inflater = zlib.decompressobj(wbits)
        try:
            out.append(inflater.decompress(rest))
        except zlib.error as e:
            raise IxaError(f"{name}: compressed file is damaged ({e})") from None
        if not inflater.eof:
            decoded = sum(len(piece) for piece in out)
            warnings.warn(f"{name}: the compressed data end inside a stream; "
                          f"{decoded} bytes decoded")
            break
        rest = inflater.unused_data
    return b"".join(out)


def _left_out(here, what):
    """Warns that the file ends inside the block at `here`, which is left out."""
    warnings.warn(f"{here}: the file ends inside {what}; the block is left out, "
                  "the blocks before it are read")


def _skip_line_end(buf, p):
    if p < len(buf) and buf[p] == 0x0D:
        p += 1
    if p < len(buf) and buf[p] == 0x0A:
        p += 1
    return p


def _block_id(raw):
    """(block key, chain key) of a data block from its raw header symbols, or None."""
    value = _find(raw, "IXA_DataBlockID")
    if value is not None:
        block_key, _, chain = _decode_value(value).partition(".")
        return block_key, chain
    for key, chain in (("Image", "Image.Psd"), ("Image.Error", "Image.Error")):
        value = _find(raw, key)
        if value is not None:
            return _decode_value(value).strip(), chain
    value = _find(raw, "HeaderID")
    if value is not None:
        number = _decode_value(value).partition(":")[2].partition(":")[0]
        try:
            return str(int(number)), "Image.Psd"
        except ValueError:
            pass
    return None


def _id_key(ident):
    block_key, chain = ident
    number = block_key.strip()
    return _reduced(chain), int(number) if number.lstrip("+-").isdigit() else number


def read(path):
    """Reads the Ixa data file `path`: an IxaFile (a list of Block, in file order, with the
    general block in `.general`). Raises IxaError for a malformed file."""
    name = os.fspath(path)
    with open(name, "rb") as f:
        buf = f.read()
    # The first bytes decide; the name only for content that is neither a known compressed
    # stream nor a plain file (so a plain file under a name like "dir.z/x" stays readable).
    wbits = _compression_by_content(buf)
    if wbits is None and buf[:1] not in (b"", b"{", b"\r", b"\n"):
        wbits = _compression_by_name(name)
    if wbits is not None:
        buf = _inflate_file(buf, wbits, name)
    directory = os.path.dirname(os.path.abspath(name))

    def where(pos):
        return f"{name}: position {pos}"

    boundary = 512
    general = None
    found = []  # (header, array, block id or None) of each data block
    p = 0
    while True:
        start = _skip_line_end(buf, p)
        if start >= len(buf):
            break
        if buf[start] != 0x7B:
            what = "a header start or the end of the file" if p else "an Ixa data file"
            raise IxaError(f"{where(start)}: expected {what}")
        here = f"{where(start)} (block {len(found) + 1 + (general is not None)})"
        # The header end lies on a multiple of the block boundary, else it is searched byte
        # by byte, and so are the ends of all later headers (boundary 1).
        end = _find_header_end(buf, start, boundary)
        if end is None and boundary > 1:
            end = _find_header_end(buf, start, 1)
        if end is None:
            # A header that runs into the end of the file was cut there (a killed run, a
            # full disk); one with a NUL byte is damaged.
            if buf.find(b"\0", start) < 0:
                _left_out(here, "its header")
                break
            raise IxaError(f"{where(start)}: header end marker not found")
        raw = _parse_header(buf, start + 1, end, where)
        header = _decoded_header(raw)
        is_general = p == 0 and _find(raw, "IXA_DataFormatVersion") is not None
        if is_general:
            boundary = _boundary(header, where(start))
        elif p == 0 and _find(raw, "IXA_DataBlockID") is None:
            boundary = 1  # a file of the old format
        if boundary > 1 and end % boundary != 0:
            boundary = 1
        binary_len = _binary_length(header, here)
        binary = _binary_part(buf, end, binary_len, header, directory, here)
        try:
            data = _array(_block_reader(header, general), binary, here)
        except IxaError as e:
            if len(binary) == binary_len or _find(header, "IXA_BinaryFileName") is not None:
                raise
            _left_out(here, f"its binary part ({str(e).removeprefix(here + ': ')})")
            break
        if is_general:
            general = Block(_GENERAL_CHAIN, "All", header, data)
        else:
            found.append((header, data, _block_id(raw)))
        p = max(end + binary_len, start + 1)

    # Duplicated or missing block ids: every block is named by its position in the file,
    # the general block counting as the first, as the C++ library does.
    ids = [ident for _, _, ident in found]
    keys = [_id_key(ident) for ident in ids if ident is not None]
    if None in ids or len(set(keys)) != len(keys):
        warnings.warn(f"{name}: duplicated or missing block ids; blocks are named by position")
        first_number = 2 if general is not None else 1
        ids = [(str(first_number + i), "Image.Psd") for i in range(len(found))]
    blocks = [Block(chain, key, header, data, general)
              for (header, data, _), (key, chain) in zip(found, ids)]
    return IxaFile(name, blocks, general)


def _boundary(header, where):
    value = _find(header, "IXA_BlockBoundary")
    if value is None:
        return 512
    try:
        boundary = int(value)
    except ValueError:
        boundary = 0
    if boundary < 1:
        raise IxaError(f"{where}: IXA_BlockBoundary = '{value}' is not a positive integer")
    return boundary


def _block_reader(header, general):
    """Looks a key up in the block, then (keys not beginning with "IXA_") in the general
    block."""

    def value(key):
        found = _find(header, key)
        if found is None and general is not None and not key.upper().startswith("IXA_"):
            found = _find(general.header, key)
        return found

    return value


def _binary_length(header, here):
    """The binary length of a block from its own keys (the general block's "Size" describes
    the general block)."""
    own_value = _block_reader(header, None)
    binary_len = _integer(own_value, "IXA_BinarySize", here)
    if binary_len is None:
        binary_len = _integer(own_value, "Size", here)
    if binary_len is None:
        binary_len = _size_from_dimensions(own_value, here)
    if binary_len < 0:
        raise IxaError(f"{here}: negative binary size {binary_len}")
    return binary_len


def _size_from_dimensions(block_value, where):
    """The binary length of an old-format block without a size key."""
    dims = _dimensions(block_value, where)
    if not dims:
        return 0
    row = _lookup(_DATA_TYPES, block_value("DataType") or "FloatValue")
    item = row[1] if row else 0
    return int(np.prod(dims, dtype=object)) * item


def _binary_part(buf, end, binary_len, header, directory, where):
    """The bytes of a block's binary part: behind its header, or in an external file."""
    external = _find(header, "IXA_BinaryFileName")
    if external is None:
        return memoryview(buf)[end:end + binary_len]  # no copy: the array is copied once
    position = _find(header, "IXA_BinaryFilePosition")
    if position is None:
        raise IxaError(f"{where}: IXA_BinaryFileName requires IXA_BinaryFilePosition")
    try:
        position = int(position)
        length = int(_find(header, "IXA_BinaryFileSize") or 0)
    except ValueError:
        raise IxaError(f"{where}: bad IXA_BinaryFilePosition or IXA_BinaryFileSize") from None
    path = os.path.join(directory, external)
    if not os.path.exists(path) and "." not in external:
        path += "."
    try:
        with open(path, "rb") as f:
            f.seek(position)
            return f.read(length) if length > 0 else f.read()
    except OSError as e:
        raise IxaError(f"{where}: cannot read the binary file {external} ({e})") from None
