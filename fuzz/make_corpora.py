#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/<target>/corpus/). Run it from anywhere:
   python3 fuzz/make_corpora.py
Each seed is small and well-formed, so that the fuzzer starts from inputs that reach deep."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


# The message buffer's encoding: object := nameId, listCount, lists; list := itemNameId,
# itemCount, items; item := kind byte (0 int32, 1 uint32, 2 text, 3 wide text, 4 bytes,
# 5 object) and its value.
def i32(v):
    return ('i', v)


def n32(v):
    return ('u', v)


def text(b):
    return ('s', b)


def wide(s):
    return ('w', s)


def blob(b):
    return ('b', b)


def obj(name, *items):
    return ('o', (name, list(items)))


def encode_object(name, items):
    lists = {}
    for item_name, value in items:
        lists.setdefault(item_name, []).append(value)
    out = u32(name) + u32(len(lists))
    for item_name in sorted(lists):
        values = lists[item_name]
        out += u32(item_name) + u32(len(values))
        for kind, v in values:
            if kind == 'i':
                out += b'\x00' + struct.pack('<i', v)
            elif kind == 'u':
                out += b'\x01' + u32(v)
            elif kind == 's':
                out += b'\x02' + u32(len(v)) + v
            elif kind == 'w':
                units = v.encode('utf-16-le')
                out += b'\x03' + u32(len(units) // 2) + units
            elif kind == 'b':
                out += b'\x04' + u32(len(v)) + v
            else:
                out += b'\x05' + encode_object(*v)
    return out


def write(target, name, data):
    folder = os.path.join(HERE, target, 'corpus')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# Configuration batches.
def value(tag, *items):
    return [(0x70007, i32(tag)), (0x70005, obj(0x70005, *items))]


def command(op, cid, result, extra):
    return (0x70002, obj(0x70002, (0x70006, i32(op)), (0x70004, n32(cid)), (0x70008, i32(result)), *extra))


SCOPE = (132373, obj(132373, (133075, text(b'00000001-0000-0000-0000-000000000001')),
                     (0x10002, obj(0x10002, (132973, text(b'second')), (132974, text(b'third')),
                                   (0x10001, obj(0x10001, (132673, n32(1)), (132672, wide('my.product')),
                                                 (0x10003, obj(0x10003, (133273, n32(2)), (133274, n32(3)),
                                                               (133275, n32(4))))))))))
batches = {
    'empty': encode_object(0x70001, []),
    'global_query': encode_object(0x70001, [(0x70003, n32(2)),
                                            command(4, 0x12570004, 0, value(9, (0x70005, n32(10)))),
                                            command(4, 0x1252000C, 0, value(11, (0x70005, wide('text'))))]),
    'product_modify': encode_object(0x70001, [(0x70003, n32(1)), SCOPE,
                                              command(2, 0x12580001, 0, value(1, (133973, blob(b'abc')),
                                                                              (133974, blob(b'\x05\x00')))),
                                              command(2, 7, 0, value(2, (0x70005, i32(1)))),
                                              command(1, 8, -1, value(5, (0x70005, i32(-5))))]),
    'reply_refused': encode_object(0x70001, [command(4, 0x02520010, -536543231, []),
                                             command(4, 0x02520010, 0, value(11, (0x70005, wide('dup'))))]),
}
for name, data in batches.items():
    write('config_batch', name, data)
    write('config_batch_codec', name, data)
    write('msg_codec', 'batch_' + name, data)

# Plain objects for the codec.
write('msg_codec', 'kinds', encode_object(7, [(1, i32(-1)), (2, n32(0xFFFFFFFF)), (3, text(b'abc\x00d')),
                                              (4, wide('w\u00fc')), (5, blob(b'\x00\x01')), (6, obj(9, (1, i32(2)))),
                                              (1, i32(3))]))
nested = obj(64, (1, n32(64)))
for depth in range(63, 0, -1):
    nested = obj(depth, (1, nested))
write('msg_codec', 'deep', encode_object(0, [(1, nested)]))

# Requests of the context option commands, one per kind of control ID.
requests = {
    'opt0': [(133992, n32(0x12580001)), (133973, blob(b'text' * 70)), (133974, blob(b'\x34\x12'))],
    'opt3': [(133992, n32(0x12580003)), (133976, n32(77)), (133978, blob(b'first')), (133977, blob(b'\x01')),
             (133979, blob(b's' * 40)), (133980, blob(b'third\x00tail'))],
    'opt1': [(133992, n32(0x12580002)), (133975, blob(b'\x00\xff' * 8))],
    'guid': [(133992, n32(0x02520010)), (133996, text(b'{01234567-89AB-CDEF-0123-456789ABCDEF}')),
             (133770, n32(64))],
    'number': [(133992, n32(0x12570009)), (133986, n32(10240))],
    'texts': [(133992, n32(0x1252000D)), (133993, text(b'de-DE')), (133994, text(b'7')), (133995, text(b'X: y')),
              (133989, text(b'fifteen'))],
}
for name, items in requests.items():
    write('context_options', name, encode_object(0, items))

# Path macro texts: the collapse byte, then UTF-16LE.
macros = {
    'temp': (1, '%vexa_temp_path%QOREL\\my.product\\'),
    'escaped': (1, '100%% of %TEMP%'),
    'kept': (0, '%% and %unknown% and %APPDATA%\\x'),
    'unpaired': (1, '%vexa_data_path%\\a%b'),
    'plain': (0, 'C:\\no macros here'),
}
for name, (collapse, s) in macros.items():
    write('path_macros', name, bytes([collapse]) + s.encode('utf-16-le'))

# Formats: the form byte, three 8-byte argument values, the format.
args = struct.pack('<qqq', -42, 1 << 40, 0x3FF0000000000000)
formats = {
    'numbers': (0, b'%d %5.3i %-+x %#o %08X %u'),
    'prefixes': (0, b'%hhd %hd %ld %lld %jd %zu %td %I64d %I32u %Id'),
    'stars': (0, b'[%*d] [%.*x] [%-*.*u]'),
    'floats': (0, b'%f %.2e %10g %Lf %a %E'),
    'texts': (0, b'%s %.2S %hs %ls %c %C %p %n %%'),
    'legacy': (0, b'%Fs %Nd %F %k %'),
    'wide': (1, '%s %S %hs %ls %c %5.1f %I64u %%'.encode('utf-16-le')),
}
for name, (form, fmt) in formats.items():
    write('format', name, bytes([form]) + args + fmt)


# Registry stores (format version 1).
def wstr(s):
    return s.encode('utf-16-le')


def store(view, keys, next_id):
    body = b'VEXAREG\x00' + u32(1) + u32(view) + struct.pack('<Q', next_id) + u32(len(keys))
    for key_id, path, values in keys:
        body += struct.pack('<Q', key_id) + u32(len(path)) + wstr(path) + u32(len(values))
        for name, vtype, data in values:
            body += u32(len(name)) + wstr(name) + u32(vtype) + u32(len(data)) + data
    return body + u32(zlib.crc32(body))


write('registry_store', 'root_only', store(64, [(1, '', [])], 2))
write('registry_store', 'keys', store(64, [(1, '', [('', 1, wstr('default\x00'))]),
                                           (2, 'SOFTWARE', []),
                                           (3, 'SOFTWARE\\Kestrova', [('InstallDir', 1, wstr('C:\\x\x00')),
                                                                      ('Number', 4, u32(7))])], 4))
write('registry_store', 'view32', store(32, [(1, '', []), (5, 'A', [('b', 3, b'\x01\x02')])], 9))


# PE header test: a minimal image, the signature at the last possible offset, one past it, a
# negative offset, only "MZ", and a file shorter than the DOS header.
def image(offset, size, signature=b'PE\x00\x00'):
    body = bytearray(size)
    body[0:2] = b'MZ'
    body[0x3C:0x40] = u32(offset)
    if offset + 4 <= size:
        body[offset:offset + 4] = signature
    return bytes(body)


write('pe_header', 'minimal', image(0x40, 0x80))
write('pe_header', 'signature_at_end', image(0x7C, 0x80))
write('pe_header', 'signature_past_end', image(0x7D, 0x80))
write('pe_header', 'negative_offset', image(0x80000040, 0x80))
write('pe_header', 'wrong_signature', image(0x40, 0x80, b'PE\x00\x01'))
write('pe_header', 'mz_only', b'MZ')
write('pe_header', 'short', image(0x3C, 63)[:63])



# The targets that drive the plug-in read their bytes through libFuzzer's FuzzedDataProvider:
# byte strings from the front (ConsumeRandomLengthString ends a string at a backslash followed by
# another byte; two backslashes are one), raw bytes from the front (ConsumeBytes), numbers from the
# back, most significant byte first, as many bytes as the range needs.
class Choices:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order they are consumed

    def string(self, data):
        self.front += data.replace(b'\\', b'\\\\') + b'\\\x01'
        return self

    def raw(self, data):
        self.front += data
        return self

    def number(self, value, lo, hi):
        span, offset, out = hi - lo, 0, []
        while offset < 64 and (span >> offset) > 0:
            out.append(0)
            offset += 8
        v = value - lo
        for i in range(len(out) - 1, -1, -1):
            out[i] = v & 0xFF
            v >>= 8
        self.back += bytes(out)
        return self

    def u32(self, value):
        return self.number(value, 0, 0xFFFFFFFF)

    def u64(self, value):
        return self.number(value, 0, 0xFFFFFFFFFFFFFFFF)

    def flag(self, on):
        return self.number(1 if on else 0, 0, 255)

    def probability(self, p):
        return self.u32(int(p * 0xFFFFFFFF))

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


# Feedback records (fuzz_feedback_records.cpp): calls on three handle holders.
KIND_OLD, KIND_CURRENT, KIND_DUMP, KIND_FILELESS, KIND_LIMIT = 0, 1, 6, 7, 9
CURRENT = {'send': 0, 'add_data': 1, 'add_files': 2, 'send_added': 3, 'destroy': 4}


def block(c, data, size=None):
    c.flag(False).number(len(data), 0, 4096).raw(data).number(len(data) if size is None else size, 0, len(data))


def no_block(c):
    c.flag(True)


def usual_text(c):
    c.number(1, 0, 3)


def file_list(c, files):  # files: indexes into the harness's files (1 small ... 6 missing), 0 null
    c.number(len(files), 0, 5).probability(0.5)
    for f in files:
        c.number(f, 0, 7)


def current(c, holder, op, data=b'data', files=(), version=2):
    c.number(holder, 0, 2).number(KIND_CURRENT, 0, 11).number(CURRENT[op], 0, 4)
    c.number({1: 0, 2: 2}.get(version, 1), 0, 3)
    if version not in (1, 2):
        c.u32(version)
    c.u64(0x1234).u32(21)
    block(c, data)
    usual_text(c)
    file_list(c, files)
    c.flag(False).u32(42)
    usual_text(c)


records = {}
c = Choices().number(3, 1, 12)
current(c, 0, 'add_data', b'first')
current(c, 0, 'add_files', b'', (1, 3, 4))
current(c, 0, 'send_added')
records['add_add_send'] = c.bytes()
c = Choices().number(2, 1, 12)
current(c, 1, 'send', b'x' * 100, (1, 2, 5, 6, 0))
current(c, 2, 'send', b'v1', (1,), version=1)
records['sends'] = c.bytes()
c = Choices().number(2, 1, 12)
current(c, 0, 'add_data', b'kept')
current(c, 0, 'destroy')
records['add_destroy'] = c.bytes()
c = Choices().number(1, 1, 12).number(0, 0, 2).number(KIND_DUMP, 0, 11).u64(7).u32(21)
block(c, b'dump-data')
usual_text(c)
c.flag(True)
block(c, bytes(range(200)))
c.u64(0)
block(c, b'part2')
records['memory_dump'] = c.bytes()
c = Choices().number(2, 1, 12).number(0, 0, 2).number(KIND_FILELESS, 0, 11).u64(0).u64(9).u32(21)
block(c, b'fl-data')
usual_text(c)
block(c, b'y' * 300)
c.u32(12).u32(4000000000).flag(False)
c.number(0, 0, 2).number(KIND_LIMIT, 0, 11).flag(True)
records['fileless_limit'] = c.bytes()
for name, data in records.items():
    write('feedback_records', name, data)


# Client commands (fuzz_client_commands.cpp): steps of an object, a repository answer or none,
# and a command.
OP_SET, OP_GET, OP_SERVICE, OP_MULTI, OP_EVENT, OP_QUERIES = 0, 2, 3, 4, 5, 6


def step(c, obj_bytes, op, answer=None):
    c.string(obj_bytes)
    c.probability(0.9 if answer is None else 0.1)  # an answer below 0.25
    if answer is not None:
        c.string(answer)
    c.number(op, 0, 7)


def product(c, index=0, version=None):
    c.number(index, 0, 10).flag(version is not None)
    for v in version or ():
        c.u32(v)


def control_request(cid, items):
    return encode_object(0, [(133992, n32(cid))] + items)


clients = {}
values = {
    0x12580001: [(133973, blob(b'text')), (133974, blob(b'\x34\x12'))],
    0x12580002: [(133975, blob(b'\x00\xff' * 8))],
    0x12580003: [(133976, n32(77)), (133978, blob(b'first')), (133977, blob(b'\x01')),
                 (133979, blob(b'second')), (133980, blob(b'third'))],
    0x02520010: [(133996, text(b'{01234567-89AB-CDEF-0123-456789ABCDEF}'))],
    0x1252000C: [(133989, text(b'fifteen'))],
    0x1252000D: [(133993, text(b'de-DE'))],
    0x1252000E: [(133994, text(b'7'))],
    0x1252000F: [(133995, text(b'X: y'))],
}
for cid, item in zip(range(0x12570004, 0x1257000C), range(133981, 133989)):
    values[cid] = [(item, n32(cid & 0xFF))]
for cid, items in values.items():
    c = Choices().number(2, 1, 6)
    step(c, control_request(cid, items), OP_SET)
    product(c, 1)
    step(c, control_request(cid, [(133770, n32(64))]), OP_GET)
    product(c, 1)
    clients['set_get_%08x' % cid] = c.bytes()
c = Choices().number(3, 1, 6)
step(c, encode_object(0, []), OP_SERVICE)
c.flag(True)
product(c, 2, (1, 2, 3, 4))
step(c, encode_object(0, [(133997, text(b'PASKO')), (133998, blob(b'block')), (133999, blob(struct.pack('<Q', 3)))]),
     OP_MULTI)
c.number(3, 0, 5).number(0, 0, 6).number(3, 0, 6).number(6, 0, 6).flag(True)
product(c, 2)
step(c, encode_object(0, []), OP_SERVICE)
c.flag(False)
product(c, 2)
clients['start_send_stop'] = c.bytes()
c = Choices().number(1, 1, 6)
step(c, encode_object(0x70001, [(0x70003, n32(2)),
                                command(2, 0x02510013, 0, value(1, (0x70005, i32(1))))]), OP_EVENT)
c.flag(True).number(0, 0, 2)
clients['event_pe_only'] = c.bytes()
c = Choices().number(1, 1, 6)
step(c, batches['reply_refused'], OP_QUERIES)
c.number(0, 0, 10)
clients['repository_reply'] = c.bytes()
c = Choices().number(1, 1, 6)
step(c, control_request(0x12570009, [(133986, n32(5))]), OP_SET, batches['product_modify'])
product(c, 2)
clients['set_hostile_repository'] = c.bytes()
for name, data in clients.items():
    write('client_commands', name, data)
