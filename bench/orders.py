"""The order in which a benchmark starts the programs it compares, run by run."""

from collections import Counter
from itertools import permutations


def balanced_orders(names: list[str], runs: int) -> list[list[str]]:
    """One order of the programs per run, chosen so that across the runs each program
    follows each other one (the last of the run before counts) and stands at each place
    about equally often. Shifting one fixed order by one each run would keep every
    program behind the same predecessor, whose teardown then always fell on it."""
    pairs: Counter = Counter()
    places: Counter = Counter()
    orders: list[list[str]] = []
    last = None
    for _ in range(runs):
        def cost(order: tuple[str, ...]) -> tuple[int, int]:
            before = [last, *order[:-1]]
            return (sum((pairs[(a, b)] + 1) ** 2 for a, b in zip(before, order) if a),
                    sum((places[(n, i)] + 1) ** 2 for i, n in enumerate(order)))
        order = min(permutations(names), key=cost)
        for a, b in zip([last, *order[:-1]], order):
            if a:
                pairs[(a, b)] += 1
        for i, n in enumerate(order):
            places[(n, i)] += 1
        orders.append(list(order))
        last = order[-1]
    return orders
