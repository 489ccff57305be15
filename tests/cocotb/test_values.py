"""Every signal of the testbench read as a value, an integer and a string, through reset, and the
hierarchy under the top level walked handle by handle."""

import cocotb
from cocotb.handle import HierarchyObject, LogicArrayObject, LogicObject
from cocotb.triggers import ReadOnly, Timer
from cocotb.utils import get_sim_time

# The values each signal settles to at the end of time 0 (the unit in reset) and at 152 ns
# (reset released at 100 ns, no exchange yet; the clock fell at 150 ns and miso rose at 120 ns).
AT_0 = {
    "state": 0, "clk": "0", "reset": "0", "en": "0", "din": "00000000", "miso": "0",
    "busy": "0", "dout": "UUUUUUUU", "sclk": "1", "mosi": "U",
    "busy_ref": "0", "dout_ref": "UUUUUUUU", "sclk_ref": "1", "mosi_ref": "U",
}
AT_152 = dict(AT_0, reset="1", miso="1")


def check_values(dut, want):
    for name, value in want.items():
        handle = getattr(dut, name)
        got = handle.value
        if isinstance(value, int):
            # A natural is served as a vector of its 32 bits.
            assert len(handle) == 32 and int(got) == value, f"{name}: {got!r}"
            assert str(got) == format(value, "032b"), f"{name}: {got!r}"
            continue
        assert str(got) == value, f"{name} is {got!r}, expected {value!r}"
        if "U" in value:
            try:
                int(got)
            except ValueError:
                pass
            else:
                raise AssertionError(f"{name}: int() of {got!r} did not fail")
        else:
            assert int(got) == int(value, 2), f"{name}: int() is {int(got)}"


@cocotb.test()
async def reset_then_release(dut):
    await ReadOnly()
    assert get_sim_time("ns") == 0
    check_values(dut, AT_0)
    await Timer(152, "ns")
    assert get_sim_time("ns") == 152
    check_values(dut, AT_152)


@cocotb.test()
async def signal_kinds(dut):
    # One bit, vectors of eight and of 32 (the natural state); bounds as declared.
    assert isinstance(dut.clk, LogicObject)
    assert isinstance(dut.din, LogicArrayObject) and isinstance(dut.state, LogicArrayObject)
    assert len(dut.din) == 8 and len(dut.dout) == 8
    assert dut.din.left == 7 and dut.din.right == 0
    await ReadOnly()
    assert dut.din.value.range.left == 7


@cocotb.test()
async def hierarchy(dut):
    assert dut._name == "test_spi_link1"
    assert isinstance(dut, HierarchyObject)
    signals = set(AT_0)
    names = {child._name for child in dut}
    assert signals <= names, f"missing: {signals - names}"
    assert "m" in names
    for name in signals:
        handle = getattr(dut, name)
        assert handle._name == name and handle._path == f"test_spi_link1.{name}", handle._path
    m = dut.m
    assert isinstance(m, HierarchyObject) and m._path == "test_spi_link1.m"
    ports = {"rst", "clk", "en", "din", "miso", "sclk", "mosi", "dout", "busy", "state"}
    m_names = {child._name for child in m}
    assert ports <= m_names, f"missing in m: {ports - m_names}"
    for port in ports:
        assert getattr(m, port)._path == f"test_spi_link1.m.{port}"
    # A port reads what the testbench signal it is bound to reads.
    await Timer(1, "ns")
    await ReadOnly()
    for port, signal in (("rst", "reset"), ("clk", "clk"), ("sclk", "sclk"), ("busy", "busy"),
                         ("din", "din"), ("state", "state")):
        assert str(getattr(m, port).value) == str(getattr(dut, signal).value), port
