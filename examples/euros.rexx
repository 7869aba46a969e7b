/* euros.rexx - a REXX function program for XPath: the amount (first       */
/* argument) in the currency (second) converted to euros. An expression    */
/* in the global context calls it as euros(amount, currency); Regina finds */
/* this file through REGINA_MACROS.                                        */
parse arg amount, currency
rate.EUR = 1; rate.USD = 0.92
if symbol('rate.currency') \== 'VAR' then return 'NaN'
return format(amount * rate.currency, , 2)
