"""cocotb's triggers, each against a time the testbench makes known: the clock's edges every
5 ns, busy rising at 205 and 425 ns and falling at 365 ns."""

import cocotb
from cocotb.triggers import (
    Combine, FallingEdge, First, NextTimeStep, ReadOnly, ReadWrite, RisingEdge, SimTimeoutError,
    Timer, with_timeout,
)
from cocotb.handle import Release
from cocotb.utils import get_sim_time


def now():
    return get_sim_time("ns")


@cocotb.test()
async def edges_phases_and_timers(dut):
    await RisingEdge(dut.clk)
    assert now() == 5 and str(dut.clk.value) == "1"
    await FallingEdge(dut.clk)
    assert now() == 10 and str(dut.clk.value) == "0"
    await Timer(3, "ns")
    assert now() == 13
    await ReadWrite()
    # A write in the read-write phase takes effect in the same time step. miso is sampled only
    # during an exchange, and released before the first.
    dut.miso.value = 1
    await ReadOnly()
    assert now() == 13 and str(dut.miso.value) == "1"
    await NextTimeStep()
    assert now() == 15  # the next time anything happens: the clock's rise
    await Timer(1, "ns")
    dut.miso.value = Release()
    await Timer(1, "ps")
    assert get_sim_time("ps") == 16001 and str(dut.miso.value) == "0"
    await Timer(19, "ns")
    await ReadOnly()
    assert get_sim_time("ps") == 35001 and str(dut.clk.value) == "1"  # rose at 35 ns


@cocotb.test()
async def first_and_combine(dut):
    edges = 0

    async def count_rises():
        nonlocal edges
        while True:
            await RisingEdge(dut.clk)
            edges += 1

    counter = cocotb.start_soon(count_rises())
    start = now()
    rise = RisingEdge(dut.busy)
    got = await First(rise, Timer(1, "us"))
    assert got is rise and now() == 205
    assert edges == sum(1 for t in range(5, 206, 10) if t > start), edges  # up to busy's own
    got = await Combine(FallingEdge(dut.busy), Timer(100, "ns"))
    assert now() == 365 and str(dut.dout.value) == "10011011"
    counter.cancel()
    got = await First(Timer(10, "ns"), Timer(3, "ns"))
    assert now() == 368


@cocotb.test()
async def timeouts(dut):
    assert now() < 405
    try:
        await with_timeout(RisingEdge(dut.busy), 400_000_000 - get_sim_time("step"), "step")
    except SimTimeoutError:
        assert now() == 400
    else:
        raise AssertionError("busy rose before 400 ns")
    await with_timeout(RisingEdge(dut.busy), 100, "ns")
    assert now() == 425
