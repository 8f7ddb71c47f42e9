// The bucket counts of the hash tables: 256 ascending primes and a sentinel that repeats the
// last, so that a lower-bound search past the end still lands on a prime.
//
// How the table is made (the tests derive it again from this rule and check every entry with
// an independent primality test): every prime from 2 to 97; then 103, 109, 113, 127, 137, 139,
// 149, 157, 167, 179, 193, 199, 211, 227, 241, 257, 277, 293, 313, 337, 359, 383, 409, 439, 467,
// 503, 541, 577, 619, 661, 709, 761, 823, 887, 953 and 1031, each about 5 to 8 percent above the
// one before; after that a geometric series between the anchor primes 1031, 1741, 2029, 4027,
// 8123, 16411, 33223, 1056323, 1076067617 and 4294967291 (the largest prime below 2^32) in
// 7, 2, 9, 9, 9, 9, 44, 88 and 18 steps, where step i of m from anchor a to anchor b is the
// smallest prime not below ceil(a * (b / a)^(i / m)). Each step is 7 to 9 percent.
//
// Entry points: the 256 bucket-count primes and sentinel; the file says how they are made, and the
// tests derive them again and check each with trial division.
#pragma once

#include <cstdint>

namespace qvstl
{

constexpr uint32_t kPrimeCount = 256;

// kPrimeCount primes and the sentinel.
inline constexpr uint32_t kPrimeNumberArray[kPrimeCount + 1] = {
    2u,          3u,          5u,          7u,          11u,         13u,         17u,
    19u,         23u,         29u,         31u,         37u,         41u,         43u,
    47u,         53u,         59u,         61u,         67u,         71u,         73u,
    79u,         83u,         89u,         97u,         103u,        109u,        113u,
    127u,        137u,        139u,        149u,        157u,        167u,        179u,
    193u,        199u,        211u,        227u,        241u,        257u,        277u,
    293u,        313u,        337u,        359u,        383u,        409u,        439u,
    467u,        503u,        541u,        577u,        619u,        661u,        709u,
    761u,        823u,        887u,        953u,        1031u,       1117u,       1201u,
    1291u,       1399u,       1499u,       1619u,       1741u,       1889u,       2029u,
    2203u,       2371u,       2551u,       2753u,       2971u,       3209u,       3461u,
    3733u,       4027u,       4357u,       4721u,       5099u,       5501u,       5953u,
    6449u,       6959u,       7517u,       8123u,       8803u,       9511u,       10271u,
    11113u,      12007u,      12983u,      14051u,      15187u,      16411u,      17749u,
    19207u,      20771u,      22453u,      24317u,      26263u,      28409u,      30727u,
    33223u,      35951u,      38891u,      42061u,      45503u,      49223u,      53267u,
    57637u,      62323u,      67421u,      72931u,      78893u,      85361u,      92333u,
    99877u,      108061u,     116903u,     126457u,     136811u,     147977u,     160079u,
    173177u,     187337u,     202661u,     219251u,     237173u,     256567u,     277567u,
    300277u,     324811u,     351383u,     380129u,     411211u,     444859u,     481231u,
    520607u,     563183u,     609241u,     659069u,     712981u,     771293u,     834433u,
    902639u,     976457u,     1056323u,    1142833u,    1236419u,    1337663u,    1447213u,
    1565737u,    1693921u,    1832629u,    1982713u,    2145067u,    2320709u,    2510743u,
    2716349u,    2938783u,    3179437u,    3439801u,    3721463u,    4026221u,    4355909u,
    4712629u,    5098523u,    5516029u,    5967737u,    6456391u,    6985133u,    7557091u,
    8175949u,    8845451u,    9569767u,    10353449u,   11201237u,   12118481u,   13110841u,
    14184473u,   15346033u,   16602671u,   17962211u,   19433101u,   21024457u,   22746131u,
    24608729u,   26623901u,   28804051u,   31162757u,   33714613u,   36475457u,   39462343u,
    42693841u,   46189939u,   49972357u,   54064477u,   58491721u,   63281479u,   68463497u,
    74069813u,   80135249u,   86697349u,   93796823u,   101477659u,  109787459u,  118777783u,
    128504213u,  139027193u,  150411829u,  162728759u,  176054279u,  190471003u,  206068307u,
    222942809u,  241199149u,  260950483u,  282319183u,  305437763u,  330449419u,  357509279u,
    386784989u,  418458041u,  452724731u,  489797449u,  529906019u,  573298931u,  620245231u,
    671035867u,  725985661u,  785435177u,  849752887u,  919337467u,  994620167u,  1076067617u,
    1162077613u, 1254962381u, 1355271419u, 1463598151u, 1580583443u, 1706919337u, 1843353247u,
    1990692317u, 2149808197u, 2321642177u, 2507210857u, 2707612001u, 2924031191u, 3157748779u,
    3410147347u, 3682720177u, 3977079649u, 4294967291u, 4294967291u,
};

} // namespace qvstl
