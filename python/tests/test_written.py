"""The reader against files written by the C++ library (write_cases.cpp): each array is
compared exactly with the formula of its indices that the writer used."""
import gzip
import re
import zlib

import numpy as np
import pytest

import ixafile


def by_index(dim1, dim2, f, dtype, stride=10):
    """Array of shape (dim2, dim1) with items f(i1 + stride * i2), computed in Python."""
    return np.array([[f(i1 + stride * i2) for i1 in range(dim1)] for i2 in range(dim2)],
                    dtype=dtype)


# DataType written into the header, numpy type, item formula of b (write_cases.cpp).
TYPES = [
    ("UnsignedByte", np.uint8, lambda b: 10 * b + 5),
    ("SignedByte", np.int8, lambda b: 10 * b - 120),
    ("UnsignedShort", np.uint16, lambda b: 2000 * b + 7),
    ("SignedShort", np.int16, lambda b: 2500 * b - 30000),
    ("UnsignedInteger", np.uint32, lambda b: 170000000 * b + 3),
    ("SignedInteger", np.int32, lambda b: 170000000 * b - 2000000000),
    ("Unsigned64", np.uint64, lambda b: 700000000000000000 * b + 1),
    ("Signed64", np.int64, lambda b: 700000000000000000 * (b - 12) + 5),
    ("FloatValue", np.float32, lambda b: np.float32(b - 7) / np.float32(3)),
    ("DoubleValue", np.float64, lambda b: np.float64(b - 7) / np.float64(3)),
]


@pytest.mark.parametrize("name,order", [("types_low.ixa", "LowByteFirst"),
                                        ("types_high.ixa", "HighByteFirst")])
def test_every_data_type_in_both_byte_orders(cases, name, order):
    blocks = ixafile.read(cases / name)
    assert [b.number for b in blocks] == list(range(1, 11))
    for block, (type_name, dtype, f) in zip(blocks, TYPES):
        assert block.header["DataType"] == type_name
        assert block.header["ByteOrder"] == order
        assert block.data.dtype == np.dtype(dtype) and block.data.dtype.isnative, type_name
        np.testing.assert_array_equal(block.data, by_index(5, 3, f, dtype), err_msg=type_name)


TITLE = ' spheres; {r = 10 nm} \\ "q"\nsecond line'
LONG_TITLE = "x" + "".join(str(k % 10) for k in range(2999))


def check_images(blocks):
    """The blocks of write_images (write_cases.cpp)."""
    assert [(b.key, b.chain) for b in blocks] == [
        ("1", "Image.Psd"), ("1", "Image.Error"), ("1", "Image.Psd.2"), ("2", "Image.Psd"),
        ("3", "Image.Psd")]
    image = by_index(7, 4, lambda b: 0.5 * b + 1, np.float32)
    assert blocks[0].data.dtype == np.float32
    np.testing.assert_array_equal(blocks.block(1).data, image)
    np.testing.assert_array_equal(blocks.block(1, "Image.Error").data,
                                  by_index(7, 4, lambda b: 0.25 * b, np.float32))
    np.testing.assert_array_equal(blocks.block(1, "Image.Psd.2").data, -2 * image)
    i3, i2, i1 = np.indices((4, 3, 2))
    cube = blocks.block(2).data
    assert cube.dtype == np.float64
    np.testing.assert_array_equal(cube, i1 + 10 * i2 + 100 * i3)
    assert blocks.block(3).data is None
    assert blocks.block(3).header["Title"] == "no data"
    header = blocks[0].header
    assert header["Title"] == TITLE
    assert header["Remark"] == LONG_TITLE
    assert not any("~" in key for key in header)
    assert list(header)[:3] == ["IXA_DataBlockID", "IXA_BinarySize", "IXA_HeaderSize"]
    assert header["Dim_1"] == "7" and header["Dim_2"] == "4"


@pytest.mark.parametrize("name,magic", [("images.ixa", b"{"), ("images.ixa.gz", b"\x1f\x8b"),
                                        ("images.ixa.Z", b"\x78")])
def test_images_of_plain_and_compressed_files(cases, name, magic):
    assert (cases / name).read_bytes().startswith(magic)
    blocks = ixafile.read(cases / name)
    assert blocks.general is None
    check_images(blocks)


@pytest.mark.parametrize("name", ["general.ixa", "general.ixa.gz"])
def test_files_with_a_general_block(cases, name):
    blocks = ixafile.read(cases / name)
    general = blocks.general
    assert (general.chain, general.key, general.data) == ("General", "All", None)
    assert list(general.header)[:4] == ["IXA_DataFormatVersion", "IXA_DataBlocks",
                                        "IXA_BlockBoundary", "IXA_HeaderSize"]
    assert general.header["Title"] == "general title"
    check_images(blocks)
    assert "Dummy" not in blocks[0].header
    assert blocks[0].value("dummy") == "-1"  # inherited from the general block
    assert blocks[0].value("Title") == TITLE  # the block's own value comes first
    assert blocks[0].value("IXA_BlockBoundary") is None  # reserved keys are not inherited


def test_plain_name_with_compressed_content(cases, tmp_path):
    packed = tmp_path / "packed.ixa"
    packed.write_bytes(gzip.compress((cases / "images.ixa").read_bytes()))
    check_images(ixafile.read(packed))
    packed.write_bytes(zlib.compress((cases / "images.ixa").read_bytes()))
    check_images(ixafile.read(packed))


@pytest.mark.parametrize("name,compression", [("parts_gzip.ixa", "GzipCompression"),
                                              ("parts_z.ixa", "ZCompression")])
def test_compressed_binary_parts(cases, name, compression):
    blocks = ixafile.read(cases / name)
    assert [b.header["Compression"] for b in blocks] == [compression] * 2
    assert int(blocks[0].header["IXA_BinarySize"]) < 64 * 32 * 4
    np.testing.assert_array_equal(blocks[0].data,
                                  by_index(64, 32, lambda b: 0.5 * b, np.float32, 100))
    assert blocks[1].data.dtype == np.int32
    np.testing.assert_array_equal(blocks[1].data,
                                  by_index(64, 32, lambda b: b - 1000, np.int32, 100))


def test_gzip_file_of_two_appended_members(cases):
    packed = (cases / "appended.ixa.gz").read_bytes()
    first = zlib.decompressobj(31)
    first.decompress(packed)
    assert first.eof and first.unused_data.startswith(b"\x1f\x8b")  # a second member follows
    blocks = ixafile.read(cases / "appended.ixa.gz")
    assert [b.number for b in blocks] == [1, 2]
    for n, block in enumerate(blocks, start=1):
        expected = by_index(6, 5, lambda b: b + 1000 * n, np.float32)
        np.testing.assert_array_equal(block.data, expected)


def test_raster_configurations_as_the_library_reads_them(cases):
    stored = ixafile.read(cases / "raster.ixa")
    normal = ixafile.read(cases / "raster_normal.ixa")
    assert [b.number for b in stored] == [1, 2, 3, 4, 5, 6, 7, 8, 109, 117, 130, 148]
    for block in stored:
        raster = block.number % 100
        assert block.value("DataRasterConfiguration", "1") == str(raster)
        np.testing.assert_array_equal(block.data, normal.block(block.number).data,
                                      err_msg=f"raster {raster}")
    k = np.arange(12)
    # 1: as stored; 2: axis 1 reversed; 5: the axes swapped (stored axis 1 is normal axis 2).
    np.testing.assert_array_equal(stored.block(1).data, (1000 + k).reshape(3, 4))
    np.testing.assert_array_equal(stored.block(2).data, (2000 + k).reshape(3, 4)[:, ::-1])
    np.testing.assert_array_equal(stored.block(5).data, (5000 + k).reshape(4, 3).T)


def test_value_offsets_are_added(cases):
    blocks = ixafile.read(cases / "offset.ixa")
    expected = [
        (np.int64, lambda b: b - 10),
        (np.int64, lambda b: b - 50 + 1000),
        (np.float32, lambda b: np.float32(b) / np.float32(4) + np.float32(5)),
        (np.uint64, lambda b: 2**63 + b - 2**62),
    ]
    for block, (dtype, f) in zip(blocks, expected):
        assert block.header["ByteOrder"] == "HighByteFirst"
        assert block.data.dtype == np.dtype(dtype)
        np.testing.assert_array_equal(block.data, by_index(5, 3, f, dtype))


def test_quadruple_values_have_no_numpy_type(cases):
    with pytest.raises(ixafile.IxaError, match="QuadrupleValue has no numpy type"):
        ixafile.read(cases / "quad.ixa")


# ---- Compressed parts and files as the readers meet them (write_cases.cpp also reads each back
# with the library) -----------------------------------------------------------------------------


def noise(n, seed):
    """The noise of write_cases.cpp: 1 + h / 2^23, h = (((k + 1000003 seed) * 2654435761)
    mod 2^32) >> 9."""
    k = np.arange(n, dtype=np.uint64)
    h = ((k + np.uint64(1000003 * seed)) * np.uint64(2654435761) % np.uint64(2**32)) >> np.uint64(9)
    return np.float32(1) + h.astype(np.float32) / np.float32(2**23)


def binary_parts(path):
    """The binary part of every block of a plain file the library wrote, in file order."""
    buf = path.read_bytes()
    parts = []
    p = 0
    while p < len(buf):
        end = buf.index(b"\r\n}\n", p) + 4
        size = int(re.search(rb"IXA_BinarySize = (\d+)", buf[p:end]).group(1))
        parts.append(buf[end:end + size])
        p = end + size
    return parts


def streams(part, wbits=31):
    """How many compressed streams follow each other at the start of a binary part (gzip
    members; a Z part is one stream), and the bytes behind them."""
    count = 0
    while True:
        inflater = zlib.decompressobj(wbits)
        inflater.decompress(part)
        assert inflater.eof
        count += 1
        part = inflater.unused_data
        if wbits != 31 or part[:2] != b"\x1f\x8b":
            return count, part


def test_gzip_and_z_parts_above_one_mib_are_one_stream(cases):
    blocks = ixafile.read(cases / "big.ixa")
    image = noise(513 * 513, 1).reshape(513, 513)
    assert [b.header["Compression"] for b in blocks] == ["GzipCompression", "ZCompression"]
    for block in blocks:
        np.testing.assert_array_equal(block.data, image)
    for part, wbits in zip(binary_parts(cases / "big.ixa"), (31, 15)):
        count, rest = streams(part, wbits)
        assert count == 1
        assert rest.strip(b" ") == b""  # nothing but the padding behind the stream


def test_gzip_part_of_several_members_as_older_versions_wrote_it(cases):
    (part,) = binary_parts(cases / "old_members.ixa")
    assert streams(part)[0] == 2
    (block,) = ixafile.read(cases / "old_members.ixa")
    np.testing.assert_array_equal(block.data, noise(513 * 513, 1).reshape(513, 513))


def test_parts_that_deflate_could_not_shrink(cases):
    blocks = ixafile.read(cases / "tiny.ixa")
    for block, part, wbits in zip(blocks, binary_parts(cases / "tiny.ixa"), (31, 15)):
        inflater = zlib.decompressobj(wbits)
        assert inflater.decompress(part) == block.data.tobytes()
        assert len(part) - len(inflater.unused_data) > 16  # the stream outgrows its values
        np.testing.assert_array_equal(block.data, np.array([[1.5, -2], [3.25, 1e30]], np.float32))


def test_gzip_file_cut_short_gives_its_complete_blocks(cases):
    with pytest.warns(UserWarning) as caught:
        blocks = ixafile.read(cases / "cut.ixa.gz")
    texts = [str(w.message) for w in caught]
    assert any("the compressed data end inside a stream" in t for t in texts), texts
    assert any("(block 3)" in t and "the file ends inside its binary part" in t
               for t in texts), texts
    assert [b.number for b in blocks] == [1, 2]
    for block in blocks:
        np.testing.assert_array_equal(block.data, noise(128 * 128, block.number).reshape(128, 128))
