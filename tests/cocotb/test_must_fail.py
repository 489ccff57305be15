"""Tests whose checks fail: one that cocotb must report failed, one that it expects to fail."""

import cocotb
from cocotb.triggers import ReadOnly, Timer


@cocotb.test()
async def dout_before_any_exchange(dut):
    await ReadOnly()
    assert str(dut.dout.value) == "10011011", f"dout is {dut.dout.value}"


@cocotb.test(expect_fail=True)
async def busy_high_in_reset(dut):
    await Timer(50, "ns")
    assert str(dut.busy.value) == "1"


@cocotb.test()
async def reset_released(dut):
    await Timer(101 - 50, "ns")
    assert str(dut.reset.value) == "1"
