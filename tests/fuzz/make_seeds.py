#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora, corpus/<target>/, small files made
for the fuzzer to mutate. The chart seeds are written with GDAL's
gdal_translate (package gdal-bin), except the BSB chart, which GDAL reads but
does not write; the other seeds are written here byte by byte.

The seeds are committed; this script is how they were made, to be run again
only to change them (from this folder: /usr/bin/python3 make_seeds.py).
Inputs that fuzzing turned up are added to the corpora by hand, with names
that say what they hold, and this script leaves them alone.

Record layouts are the targets' own, as their files describe them.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- watermark
def bmp(width, height, pixels, info_bytes=40, off_bits=None, size_image=None,
        bit_count=24, filler=b"", palette=b"", truncate=None):
    """A Windows bitmap: file header, info header of info_bytes (40 or the
    124 of a V5 header), optional palette and filler, then the pixel rows."""
    rows = abs(height)
    stride = (width * bit_count + 31) // 32 * 4
    data = bytearray()
    for k in range(rows):
        row = bytearray()
        for j in range(width):
            row += bytes(pixels(j, k)) if bit_count == 24 else bytes([pixels(j, k)])
        data += row + bytes(stride - len(row))
    header_end = 14 + info_bytes + len(palette)
    if off_bits is None:
        off_bits = header_end + len(filler)
    if size_image is None:
        size_image = len(data)
    info = struct.pack("<IiiHHIIiiII", info_bytes, width, height, 1, bit_count, 0,
                       size_image, 2835, 2835, len(palette) // 4, 0)
    info += bytes(info_bytes - 40)
    body = info + palette + filler + data
    out = struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, off_bits) + body
    return out[:truncate] if truncate is not None else out


def navy_on_white(j, k):
    return (90, 40, 20) if (j + k) % 2 == 0 else (255, 255, 255)


def watermark_seeds():
    write("watermark", "classic-2x2.bmp", bmp(2, 2, navy_on_white))
    write("watermark", "odd-width-3x2.bmp", bmp(3, 2, lambda j, k: (j * 80, k * 120, 255 - j)))
    write("watermark", "v5-header-124.bmp", bmp(2, 2, navy_on_white, info_bytes=124))
    write("watermark", "size-image-zero.bmp", bmp(3, 1, navy_on_white, size_image=0))
    write("watermark", "top-down.bmp", bmp(2, -2, navy_on_white))
    write("watermark", "off-bits-66.bmp", bmp(4, 1, navy_on_white, filler=bytes(12)))
    write("watermark", "paletted-8bit.bmp",
          bmp(2, 2, lambda j, k: j ^ k, bit_count=8, palette=bytes([20, 40, 90, 0, 255, 255, 255, 0])))
    write("watermark", "truncated-4x4.bmp", bmp(4, 4, navy_on_white, truncate=70))


# ---------------------------------------------------------- attribute readers
def attribute_seeds():
    full = ("JPGPATH=/srv/views/a.jpg\nDIR=NorthWest\nDIRECTORY=/srv/charts/\n"
            "FILENAME=puget-sound.tif\nLATITUDE=47.6062\nLONGITUDE=-122.3321\n"
            "ZOOM=100\nWIDTH=250\nHEIGHT=250\n")
    write("attribute_readers", "full-request.txt", full.encode())
    write("attribute_readers", "no-latitude.txt",
          b"jpgpath=/a.jpg\ndir=\ndirectory=/c/\nfilename=x.tif\nlongitude=10\n")
    write("attribute_readers", "odd-numbers.txt",
          b"JPGPATH=x\nDIR=South\nDIRECTORY=\nFILENAME=\nLATITUDE=  -47.5e1x\n"
          b"LONGITUDE=0x1p3\nZOOM=99999999999\nWIDTH=-2147483649\nHEIGHT=+\n")
    write("attribute_readers", "exponents.txt",
          b"JPGPATH=x\nDIR=\nDIRECTORY=\nFILENAME=\nLATITUDE=.5e-3\nLONGITUDE=\t+1e400\n"
          b"ZOOM= 50\nWIDTH=0500\nHEIGHT=2147483647\n")
    write("attribute_readers", "nothing.txt", b"")


# ------------------------------------------------------------ cli arguments
def cli_seeds():
    def argv(*args):
        return b"\0".join(a if isinstance(a, bytes) else a.encode() for a in args)
    write("cli_arguments", "request.bin",
          argv("JPGPATH=/tmp/v.jpg", "DIR=", "DIRECTORY=/charts/", "FILENAME=a.tif",
               "LATITUDE=47.6", "LONGITUDE=-122.3"))
    write("cli_arguments", "options.bin",
          argv("--json", "--lib", "/opt/libtesserin.so", "zoom=200", "ZOOM=50", "a=b=c"))
    write("cli_arguments", "bad-usage.bin", argv("--lib=", "-x", "=value", "noequals", "--help"))
    write("cli_arguments", "bytes.bin",
          argv(b"DIR=Nord\xe9", b"DIRECTORY=/\xc3\xa9/", b"X=\x01\x7f\"\\", b"Y=\xf0\x9f\x97\xba"))
    write("cli_arguments", "lib-at-end.bin", argv("--json", "--lib"))


# ----------------------------------------------------------- viewport mosaic
def fixed(value):
    return struct.pack("<i", round(value * 65536))


def mosaic(family=0, raw=(), size=(2000, 1000), tile=(320, 240),
           params=(50.0, 10.0, 0.001, 0.001, 0.0, 0.0), centre=(49.75, 11.0),
           output=(250, 250), zoom=100, open_code=0, bi_height=0, block=0, mask=0,
           edits=(), fail_call=0, fail_allocation=0):
    modes = 0
    for i in raw:
        modes |= 1 << i
    out = struct.pack("<BBiiii", family, modes, size[0], size[1], tile[0], tile[1])
    for i, value in enumerate(list(params) + list(centre)):
        out += struct.pack("<d", value) if i in raw else fixed(value)
    out += struct.pack("<HHB", output[0] - 100, output[1] - 100, {50: 0, 100: 1, 200: 2}[zoom])
    out += struct.pack("<BIIQB", open_code, bi_height + 1, block, mask, len(edits))
    for offset, value in edits:
        out += struct.pack("<HB", offset, value)
    out += struct.pack("<HH", fail_call, fail_allocation)
    return out


def mosaic_seeds():
    write("viewport_mosaic", "inside.bin", mosaic())
    write("viewport_mosaic", "small-tiles-zoom-50.bin",
          mosaic(size=(200, 100), tile=(40, 30), params=(50.0, 10.0, 0.001, 0.001, 0, 0),
                 centre=(49.95, 10.1), output=(100, 100), zoom=50))
    write("viewport_mosaic", "north-west-corner-zoom-200.bin",
          mosaic(centre=(50.0, 10.0), output=(400, 400), zoom=200))
    write("viewport_mosaic", "south-east-corner.bin", mosaic(centre=(49.0, 12.0), output=(500, 300)))
    write("viewport_mosaic", "rotated.bin",
          mosaic(family=1, params=(50.0, 0.0003, -0.0008, 10.0, 0.0008, 0.0003), centre=(49.8, 10.9)))
    write("viewport_mosaic", "across-180.bin",
          mosaic(family=2, size=(1000, 1000), params=(50.0, 179.5, 0.001, 0.001, 0, 0),
                 centre=(49.5, -179.8)))
    # Longitudes that fall eastwards: the clamp puts the window's east end at
    # the chart's far edge, millions of pixels beyond the picture.
    write("viewport_mosaic", "mirrored-chart-edge.bin",
          mosaic(size=(8000000, 1000), params=(50.0, 10.0, -0.001, 0.001, 0, 0), centre=(49.5, 9.9)))
    # Tiles two thousand million rows tall: one tile row covers the chart.
    write("viewport_mosaic", "tall-tiles.bin",
          mosaic(size=(200, 100), tile=(40, 2046820382), params=(50.0, 10.0, 0.001, 0.001, 0, 0),
                 centre=(49.95, 10.1), output=(200, 100)))
    write("viewport_mosaic", "unconvertible-beyond-500.bin",
          mosaic(family=3, params=(50.0, 10.0, 0.001, 0.001, 500.0, 0), centre=(49.6, 10.45)))
    write("viewport_mosaic", "hostile-tiles.bin",
          mosaic(bi_height=7, block=1000, mask=0x5555555555555555, edits=((8, 0xFF), (20, 0))))
    write("viewport_mosaic", "failing-calls.bin", mosaic(fail_call=7, fail_allocation=2))
    write("viewport_mosaic", "raw-centre.bin",
          mosaic(raw=(0, 1, 2, 3, 6, 7), centre=(float("nan"), 1e308), open_code=254))


# -------------------------------------------------------------- gdal planimo
KINDS = {".tif": 0, ".png": 1, ".gif": 2, ".bmp": 3, ".kap": 4}


def chart_record(chart, aux=b"", world=b""):
    """The chart library target's input: kind, the two side files' lengths,
    the side files, the chart."""
    kind = KINDS[os.path.splitext(chart)[1]]
    data = open(chart, "rb").read()
    return struct.pack("<BHH", kind, len(aux), len(world)) + aux + world + data


def read_if(path):
    return open(path, "rb").read() if os.path.exists(path) else b""


def ppm(path, width, height, pixel):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(c for y in range(height) for x in range(width) for c in pixel(x, y)))


def pgm(path, width, height, value):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(bytes(value(x, y) for y in range(height) for x in range(width)))


def translate(*args):
    subprocess.run(["gdal_translate", "-q", *args], check=True)


def paletted_vrt(path, source, width, height):
    """A VRT that gives the grey source a colour table, for GDAL to copy."""
    entries = "".join('<Entry c1="%d" c2="%d" c3="%d" c4="255"/>' % (v, 255 - v, v // 2)
                      for v in range(256))
    with open(path, "w") as f:
        f.write('<VRTDataset rasterXSize="%d" rasterYSize="%d">'
                '<VRTRasterBand dataType="Byte" band="1"><ColorInterp>Palette</ColorInterp>'
                '<ColorTable>%s</ColorTable><SimpleSource><SourceFilename relativeToVRT="0">%s'
                '</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>'
                '</VRTDataset>' % (width, height, entries, source))


def kap(width, height):
    """A BSB 2.0 chart of width x height in three colours, georeferenced by
    four REF points at its corners, with the row index table at its end."""
    header = ["!fuzz seed", "VER/2.0",
              "BSB/NA=FUZZ SEED,NU=1,RA=%d,%d,DU=254" % (width, height),
              "KNP/SC=10000,GD=WGS84,PR=MERCATOR,PP=50.0,PI=0.0,SP=UNKNOWN,SK=0.0,TA=90",
              "    UN=METERS,SD=MLLW,DX=1.0,DY=1.0",
              "RGB/1,255,255,255", "RGB/2,20,40,90", "RGB/3,200,30,30",
              "REF/1,0,0,50.0,10.0", "REF/2,%d,0,50.0,10.01" % width,
              "REF/3,%d,%d,49.99,10.01" % (width, height), "REF/4,0,%d,49.99,10.0" % height,
              "PLY/1,50.0,10.0", "PLY/2,50.0,10.01", "PLY/3,49.99,10.01", "PLY/4,49.99,10.0",
              # GDAL reads the first 1000 bytes whole before it looks further.
              "!" + "padding " * 60]
    out = bytearray("\r\n".join(header).encode() + b"\r\n" + b"\x1a\x00")
    colour_bits = 2
    out.append(colour_bits)
    offsets = []
    for y in range(height):
        offsets.append(len(out))
        out.append(y + 1)  # row numbers from 1, under 128 here
        for x in range(width):
            out.append((1 + (x + y) % 3) << (7 - colour_bits))
        out.append(0)
    table = len(out)
    for offset in offsets:
        out += struct.pack(">I", offset)
    out += struct.pack(">I", table)
    return bytes(out)


def chart_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        def p(name):
            return os.path.join(tmp, name)
        ppm(p("rgb.ppm"), 24, 16, lambda x, y: (x * 10, y * 15, 128))
        pgm(p("grey.pgm"), 40, 30, lambda x, y: (x * 6 + y) % 256)
        pgm(p("big.pgm"), 330, 250, lambda x, y: (x // 40 * 30 + y // 50 * 7) % 256)
        ullr = ["-a_ullr", "10", "50", "10.024", "49.984"]
        geo = ["-a_srs", "EPSG:4326"] + ullr

        translate("-of", "GTiff", "-co", "COMPRESS=DEFLATE", *geo, p("rgb.ppm"), p("rgb-deflate.tif"))
        write("gdal_planimo", "rgb-deflate-tif.bin", chart_record(p("rgb-deflate.tif")))

        paletted_vrt(p("palette.vrt"), p("grey.pgm"), 40, 30)
        translate("-of", "GTiff", "-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16",
                  "-co", "COMPRESS=LZW", "-a_srs", "EPSG:3857",
                  "-a_ullr", "1113194", "6446275", "1117194", "6443275",
                  p("palette.vrt"), p("palette-tiled-mercator.tif"))
        write("gdal_planimo", "palette-tiled-mercator-tif.bin",
              chart_record(p("palette-tiled-mercator.tif")))

        translate("-of", "GTiff", "-b", "1", "-b", "1", "-colorinterp", "gray,alpha", *geo,
                  p("grey.pgm"), p("grey-alpha.tif"))
        write("gdal_planimo", "grey-alpha-tif.bin", chart_record(p("grey-alpha.tif")))

        # Coordinates from the earth's centre: refused, never handed to PROJ.
        translate("-of", "GTiff", "-a_srs", "EPSG:4978", *ullr, p("rgb.ppm"), p("geocentric.tif"))
        write("gdal_planimo", "geocentric-tif.bin", chart_record(p("geocentric.tif")))

        translate("-of", "GTiff", "-a_srs", "EPSG:4326", "-gcp", "0", "0", "10", "50",
                  "-gcp", "24", "0", "10.024", "50", "-gcp", "24", "16", "10.024", "49.984",
                  "-gcp", "0", "16", "10", "49.984", p("rgb.ppm"), p("gcps.tif"))
        write("gdal_planimo", "gcps-tif.bin", chart_record(p("gcps.tif")))

        translate("-of", "GTiff", "-co", "COMPRESS=DEFLATE", "-a_srs", "EPSG:4326",
                  "-a_ullr", "10", "50", "10.33", "49.75", p("big.pgm"), p("four-tiles.tif"))
        write("gdal_planimo", "four-tiles-tif.bin", chart_record(p("four-tiles.tif")))

        translate("-of", "PNG", *geo, p("rgb.ppm"), p("rgb.png"))
        write("gdal_planimo", "rgb-png-aux.bin",
              chart_record(p("rgb.png"), aux=read_if(p("rgb.png.aux.xml"))))

        translate("-of", "PNG", "-co", "WORLDFILE=YES", *geo, p("palette.vrt"), p("palette.png"))
        write("gdal_planimo", "palette-png-world.bin",
              chart_record(p("palette.png"), aux=read_if(p("palette.png.aux.xml")),
                           world=read_if(p("palette.wld"))))

        translate("-of", "GIF", *geo, p("palette.vrt"), p("indexed.gif"))
        write("gdal_planimo", "palette-gif-aux.bin",
              chart_record(p("indexed.gif"), aux=read_if(p("indexed.gif.aux.xml"))))

        translate("-of", "BMP", *geo, p("rgb.ppm"), p("rgb.bmp"))
        write("gdal_planimo", "rgb-bmp-aux.bin",
              chart_record(p("rgb.bmp"), aux=read_if(p("rgb.bmp.aux.xml"))))

        with open(p("chart.kap"), "wb") as f:
            f.write(kap(20, 12))
        subprocess.run(["gdalinfo", p("chart.kap")], check=True, capture_output=True)
        write("gdal_planimo", "bsb-kap.bin", chart_record(p("chart.kap")))


if __name__ == "__main__":
    watermark_seeds()
    attribute_seeds()
    cli_seeds()
    mosaic_seeds()
    chart_seeds()
