"""The reader against files built byte by byte: header details that the C++ writer never
produces, old and damaged files, and the clear errors for malformed ones."""
import gzip
import os
import re
import struct
import subprocess
import zlib

import numpy as np
import pytest

import ixafile


def write(tmp_path, content, name="hand.ixa"):
    path = tmp_path / name
    path.write_bytes(content)
    return path


# A hand-written file: LF line ends, no padding (so the header ends are found byte by byte),
# a comment line, a line without "=", keys written in other cases and with blanks, "Dim_3"
# without "Dim_2" (a 1-D array), and no "ByteOrder" or "DataType" (high byte first floats).
HAND = (b"{\n"
        b"IXA_DataBlockID = 7.Image.Psd ;\n"
        b"# Dim_1 = 99 ;\n"
        b"a line without a separator ;\n"
        b"dim _1 = 4 ;\n"
        b"Dim_3 = 5 ;\n"
        b"IXA_BinarySize = 16 ;\n"
        b"Title = \"  padded \\: \\(x\\) \\l\n  next\\\n line\"  ;\n"
        b"}\n" + struct.pack(">4f", 1.5, -2.0, 3.25, 1e30) +
        b"{\n"
        b"IXA_DataBlockID = -2.Image.Error ;\n"
        b"Dim_1 = 2 ;\nDim_2 = 1 ;\nDataType = Unsigned16 ;\nByteOrder = lowbytefirst ;\n"
        b"IXA_BinarySize = 4 ;\n"
        b"}\r\n" + struct.pack("<2H", 65535, 7))


def test_hand_written_file_with_line_feeds_and_no_padding(tmp_path):
    blocks = ixafile.read(write(tmp_path, HAND))
    assert [(b.key, b.chain) for b in blocks] == [("7", "Image.Psd"), ("-2", "Image.Error")]
    first = blocks[0]
    assert list(first.header) == ["IXA_DataBlockID", "dim _1", "Dim_3", "IXA_BinarySize", "Title"]
    assert first.header["Title"] == "  padded ; {x} \n  next line"
    assert first.value("DIM_1") == "4"
    assert first.data.dtype == np.float32 and first.data.shape == (4,)
    np.testing.assert_array_equal(first.data, np.array([1.5, -2.0, 3.25, 1e30], np.float32))
    np.testing.assert_array_equal(blocks[1].data, np.array([[65535, 7]], np.uint16))


def test_old_format_file_named_by_its_image_key(tmp_path):
    old = (b"{\r\nHeaderID = EH:000001:000000:000000 ;\r\nImage = 3 ;\r\nSize = 2 ;\r\n"
           b"Dim_1 = 2 ;\r\nDataType = SignedByte ;\r\n}\r\n" + bytes([0xFF, 0x05]))
    blocks = ixafile.read(write(tmp_path, old))
    assert [(b.key, b.chain) for b in blocks] == [("3", "Image.Psd")]
    np.testing.assert_array_equal(blocks[0].data, np.array([-1, 5], np.int8))


def test_duplicated_block_ids_name_blocks_by_position(tmp_path):
    block = b"{\nIXA_DataBlockID = 1.Image.Psd ;\nTitle = same ;\n}\n"
    with pytest.warns(UserWarning, match="duplicated or missing block ids"):
        blocks = ixafile.read(write(tmp_path, block + block))
    assert [(b.key, b.chain) for b in blocks] == [("1", "Image.Psd"), ("2", "Image.Psd")]
    assert [b.data for b in blocks] == [None, None]


def test_array_keys_from_the_general_block_and_an_external_binary_file(tmp_path):
    (tmp_path / "pixels.bin").write_bytes(b"skip" + struct.pack("<3h", -1, 2, -300))
    general = (b"{\nIXA_DataFormatVersion = 2.42 ;\nIXA_BlockBoundary = 1 ;\nSize = 0 ;\n"
               b"DataType = SignedShort ;\nByteOrder = LowByteFirst ;\n}\n")
    external = (b"{\nIXA_DataBlockID = 1.Image.Psd ;\nDim_1 = 3 ;\nIXA_BinarySize = 0 ;\n"
                b"IXA_BinaryFileName = pixels.bin ;\nIXA_BinaryFilePosition = 4 ;\n}\n")
    # Without size keys the binary length comes from the block's own dimensions and type,
    # never from the general block's "Size".
    sized = b"{\nIXA_DataBlockID = 2.Image.Psd ;\nDim_1 = 2 ;\nDataType = SignedByte ;\n}\n"
    last = b"{\nIXA_DataBlockID = 3.Image.Psd ;\n}\n"
    blocks = ixafile.read(write(tmp_path, general + external + sized + b"\x80\x7f" + last))
    assert blocks.general.header["DataType"] == "SignedShort"
    assert "DataType" not in blocks[0].header
    np.testing.assert_array_equal(blocks[0].data, np.array([-1, 2, -300], np.int16))
    np.testing.assert_array_equal(blocks[1].data, np.array([-128, 127], np.int8))
    assert [b.number for b in blocks] == [1, 2, 3]


def test_empty_file_has_no_blocks(tmp_path):
    blocks = ixafile.read(write(tmp_path, b""))
    assert list(blocks) == [] and blocks.general is None


GOOD = b"{\nIXA_DataBlockID = 1.Image.Psd ;\nDim_1 = 4 ;\nIXA_BinarySize = 16 ;\n}\n"

MALFORMED = [
    ("not ixa", b"P5\n4 4\n255\n", "position 0: expected an Ixa data file"),
    ("damaged header", b"{\nDim_1 = 4 ;\0\n}", "header end marker not found"),
    ("no separator", b"{\nDim_1 4 }\n", "separator '=' not found"),
    ("no terminator", b"{\nDim_1 = 4\n}\n", "terminator ';' not found after the value of Dim_1"),
    ("garbage behind", GOOD + bytes(16) + b"xyz", "expected a header start or the end"),
    ("unknown type", GOOD.replace(b"Dim_1", b"DataType = Complex ;\nDim_1") + bytes(16),
     "unknown DataType 'Complex'"),
    ("bad dimension", GOOD.replace(b"= 4", b"= four") + bytes(16),
     "Dim_1 = 'four' is not an integer"),
    ("bad byte order", GOOD.replace(b"Dim_1", b"ByteOrder = Middle ;\nDim_1") + bytes(16),
     "unknown ByteOrder 'Middle'"),
    ("bad gzip part", GOOD.replace(b"Dim_1", b"Compression = Gzip ;\nDim_1") + bytes(16),
     "compressed binary part is damaged"),
]


@pytest.mark.parametrize("content,message", [c[1:] for c in MALFORMED],
                         ids=[c[0] for c in MALFORMED])
def test_malformed_files_raise_clear_errors(tmp_path, content, message):
    path = write(tmp_path, content)
    with pytest.raises(ixafile.IxaError, match=message) as raised:
        ixafile.read(path)
    assert str(path) in str(raised.value)


def test_plain_content_under_a_compressed_name(tmp_path):
    blocks = ixafile.read(write(tmp_path, GOOD + bytes(16), "plain.ixa.gz"))
    np.testing.assert_array_equal(blocks[0].data, np.zeros(4, np.float32))


# A file that ends inside its last block (a killed run, a full disk) gives the blocks before
# it with a warning, plain or compressed, as the C++ library reads them.
SECOND = GOOD.replace(b"1.Image", b"2.Image")
CUT = [
    ("inside the first header", b"{\nDim_1 = 4 ;\n", 0, "position 0 (block 1): the file ends "
     "inside its header"),
    ("inside the second header", GOOD + bytes(16) + SECOND[:30], 1, "(block 2): the file ends "
     "inside its header"),
    ("inside the second binary part", GOOD + bytes(16) + SECOND + bytes(8), 1,
     "(block 2): the file ends inside its binary part (binary part holds 8 bytes, the array "
     "needs 16)"),
]


@pytest.mark.parametrize("compressed", [False, True], ids=["plain", "gzip"])
@pytest.mark.parametrize("content,blocks,message", [c[1:] for c in CUT], ids=[c[0] for c in CUT])
def test_file_cut_inside_its_last_block(tmp_path, compressed, content, blocks, message):
    if compressed:
        whole = gzip.compress(content + b"lost")
        # Cut where the stream has given `content` but not its end.
        for keep in range(len(whole)):
            inflater = zlib.decompressobj(31)
            if len(inflater.decompress(whole[:keep])) >= len(content):
                break
        path = write(tmp_path, whole[:keep], "cut.ixa.gz")
    else:
        path = write(tmp_path, content)
    with pytest.warns(UserWarning, match=re.escape(message)) as caught:
        read = ixafile.read(path)
    assert [b.number for b in read] == [1] * blocks
    if compressed:
        assert any("the compressed data end inside a stream" in str(w.message) for w in caught)


def test_readme_example(tmp_path):
    # The README's example file, written as scripts/example writes it (a fresh clone has none).
    exe = os.environ.get("ORBISCAT_EXE")
    if not exe:
        pytest.fail("ORBISCAT_EXE must name the orbiscat executable (see python/CMakeLists.txt)")
    os.mkdir(tmp_path / "example")
    subprocess.run([exe, "-omod", "n", "-rad", "10_nm", "-dre", "10.0/nm3", "-vfr", "0.01",
                    "+norm", "example/spheres.ixa", "-1", "256", "256", "172e-6", "172e-6",
                    "128", "128", "2.0", "0.1e-9"], cwd=tmp_path, check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    blocks = ixafile.read(str(tmp_path / "example" / "spheres.ixa"))
    assert blocks[0].data.shape == (256, 256)
    assert blocks[0].data.dtype == np.float32
    assert blocks[0].value("Dim_1") == "256"
