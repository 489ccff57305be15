"""Writes from cocotb: a Force of din that the unit samples, its Release, and a plain write of
miso that holds past the testbench's own assignments until released."""

import cocotb
from cocotb.handle import Force, Release
from cocotb.triggers import FallingEdge, ReadOnly, RisingEdge, Timer
from cocotb.utils import get_sim_time


@cocotb.test()
async def plain_write_holds_until_released(dut):
    # genere_miso drives miso '1' from 120 ns, '0' from 160 ns.
    await Timer(125, "ns")
    dut.miso.value = 0
    await ReadOnly()
    assert str(dut.miso.value) == "0"
    for t in (130, 140, 150):  # genere_miso keeps assigning '1' at these falling edges
        await FallingEdge(dut.clk)
        await ReadOnly()
        assert get_sim_time("ns") == t and str(dut.miso.value) == "0", f"@{t}ns: {dut.miso.value}"
    await Timer(2, "ns")
    dut.miso.value = Release()
    await Timer(1, "ns")
    assert get_sim_time("ns") == 153 and str(dut.miso.value) == "1"  # genere_miso's value again
    await FallingEdge(dut.clk)
    await ReadOnly()
    assert get_sim_time("ns") == 160 and str(dut.miso.value) == "0"  # and its next assignment


@cocotb.test()
async def force_din_then_release(dut):
    # The testbench puts "10110101" on din at 200 ns; the forced byte is what the unit takes at
    # the rising edge of 205 ns, and its bit 7 is what mosi sends first.
    await Timer(195 - get_sim_time("ns"), "ns")
    dut.din.value = Force(0b01010101)
    await Timer(6, "ns")  # 201 ns: past the testbench's assignment
    assert str(dut.din.value) == "01010101"
    await RisingEdge(dut.clk)
    await ReadOnly()
    assert get_sim_time("ns") == 205
    assert str(dut.busy.value) == "1" and str(dut.mosi.value) == "0"
    await Timer(2, "ns")
    dut.din.value = Release()
    await ReadOnly()
    assert str(dut.din.value) == "10110101"  # the testbench's driver, once released
    await Timer(5, "ns")
    assert str(dut.din.value) == "UUUUUUUU"  # and its next assignment, at 210 ns
