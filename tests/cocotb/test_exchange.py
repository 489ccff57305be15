"""The first exchange of the testbench, edge by edge: on every rising edge of clk the outputs of m
against a model of the unit, on every falling edge against the testbench's reference waveforms,
as the testbench's own checks compare them."""

import cocotb
from cocotb.triggers import FallingEdge, ReadOnly, RisingEdge
from cocotb.utils import get_sim_time


class Unit:
    """The unit as its state table says: idle (0), bit sent (1), bit received (2)."""

    def __init__(self):
        self.state, self.cpt, self.reg = 0, 0, [0] * 8
        self.sclk, self.busy, self.mosi, self.dout = "1", "0", "U", "UUUUUUUU"

    def rising_edge(self, en, din, miso):
        if self.state == 0:
            if en == "1":
                self.reg = [int(b) for b in reversed(din)]  # reg[i] is bit i
                self.mosi, self.busy, self.sclk, self.cpt, self.state = str(self.reg[7]), "1", "0", 7, 1
        elif self.state == 1:
            self.sclk, self.state = "1", 2
            self.reg[self.cpt] = int(miso)
        elif self.cpt == 0:
            self.busy, self.state = "0", 0
            self.dout = "".join(str(b) for b in reversed(self.reg))
        else:
            self.cpt -= 1
            self.sclk, self.mosi, self.state = "0", str(self.reg[self.cpt]), 1


def outputs(dut):
    return {n: str(getattr(dut, n).value) for n in ("sclk", "busy", "mosi", "dout")} | {
        "state": int(dut.state.value)}


@cocotb.test()
async def first_exchange_edge_by_edge(dut):
    model = Unit()
    await RisingEdge(dut.reset)
    assert get_sim_time("ns") == 100
    rises = falls = 0
    busy_seen = []
    while get_sim_time("ns") < 370:
        await RisingEdge(dut.clk)
        # The inputs as the unit samples them, before its process runs at this edge.
        en, din, miso = str(dut.en.value), str(dut.din.value), str(dut.miso.value)
        model.rising_edge(en, din, miso)
        await ReadOnly()
        got = outputs(dut)
        want = {"sclk": model.sclk, "busy": model.busy, "mosi": model.mosi, "dout": model.dout,
                "state": model.state}
        assert got == want, f"@{get_sim_time('ns')}ns: {got} != {want}"
        if got["busy"] == "1":
            busy_seen.append(get_sim_time("ns"))
        rises += 1
        await FallingEdge(dut.clk)
        await ReadOnly()
        for name in ("mosi", "sclk", "busy", "dout"):
            ours, ref = str(getattr(dut, name).value), str(getattr(dut, name + "_ref").value)
            assert ours == ref, f"@{get_sim_time('ns')}ns: {name} {ours} != {name}_ref {ref}"
        falls += 1
    # 17 rising edges from the one that sees en to the one that puts the byte on dout.
    assert busy_seen[0] == 205 and busy_seen[-1] == 355 and len(busy_seen) == 16
    assert str(dut.dout.value) == "10011011" and int(dut.dout.value) == 0b10011011
    assert rises == falls == 27
